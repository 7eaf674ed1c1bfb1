# The window shell: the root view over the workspace model, toolbar, detail area, panes and
# tab strips, sheets and alerts, the danger alert, the menu actions, the About sheet, design
# tokens, shared controls and the Qt main actor. Paths are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Shell/AlertDangerConfirmer.cpp
  Views/Shell/FileDialogs.cpp
  Views/Shell/QtMainLoop.cpp
  Views/Shell/Localized.cpp
  Views/Shell/ProductionBadge.cpp
  Views/Shell/AboutSheetView.cpp
  Views/Shell/SharedControls.cpp
  Views/Shell/SharedLabels.cpp
  Views/Shell/TabContentView.cpp
  Views/Shell/TabStrip.cpp
  Views/Shell/ThemeSymbols.cpp
  Views/Shell/ThemeTokens.cpp
  Views/Shell/WindowAlerts.cpp
  Views/Shell/WindowSheets.cpp
  Views/Shell/WorkspaceAIBinding.cpp
  Views/Shell/WorkspaceDetailArea.cpp
  Views/Shell/WorkspacePane.cpp
  Views/Shell/WorkspaceToolbar.cpp
  Views/Shell/WorkspaceView.cpp
  Views/Shell/WorkspaceViewState.cpp
  Views/Shell/WindowViewState.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/WindowShellFixture.cpp
  Views/tests/ThemeAndControlsTests.cpp
  Views/tests/WorkspaceViewTests.cpp
  Views/tests/WindowAlertsTests.cpp
  Views/tests/AlertDangerConfirmerTests.cpp
)
