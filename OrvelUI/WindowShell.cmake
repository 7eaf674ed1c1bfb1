# The main window shell: the root view over the workspace model, its toolbar, detail area,
# panes and tab strips, sheets and alerts, the menu actions, the About sheet, the design
# tokens and the shared controls. Paths are relative to OrvelUI/. The views use the
# result grids of Views/Views.cmake and the key-value browser of KeyValueBrowser.cmake.
# The tests run in the view test executable (offscreen QApplication) and
# are all unit cases (the changed host key comes from a stand-in driver).
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/AboutSheetView.cpp
  Views/SharedControls.cpp
  Views/TabContentView.cpp
  Views/TabStrip.cpp
  Views/ThemeSymbols.cpp
  Views/ThemeTokens.cpp
  Views/WindowAlerts.cpp
  Views/WindowSheets.cpp
  Views/WorkspaceAIBinding.cpp
  Views/WorkspaceDetailArea.cpp
  Views/WorkspacePane.cpp
  Views/WorkspaceSidebarStandIn.cpp
  Views/WorkspaceToolbar.cpp
  Views/WorkspaceView.cpp
  Views/WorkspaceViewState.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/WindowShellFixture.cpp
  Views/tests/ThemeAndControlsTests.cpp
  Views/tests/WorkspaceViewTests.cpp
  Views/tests/WindowAlertsTests.cpp
)
