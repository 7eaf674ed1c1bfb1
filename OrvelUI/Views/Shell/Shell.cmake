# The window shell, above every feature group: the root view over the workspace model,
# toolbar, detail area, panes and tab strips, sheets and alerts, the menu actions, the About
# sheet and the Qt main actor. Paths are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Shell/QtMainLoop.cpp
  Views/Shell/AboutSheetView.cpp
  Views/Shell/OpenTransactionQuestion.cpp
  Views/Shell/TabContentView.cpp
  Views/Shell/TabStrip.cpp
  Views/Shell/WindowAlerts.cpp
  Views/Shell/WindowSheets.cpp
  Views/Shell/WorkspaceAIBinding.cpp
  Views/Shell/WorkspaceDetailArea.cpp
  Views/Shell/ResizableSplit.cpp
  Views/Shell/WorkspacePane.cpp
  Views/Shell/WorkspaceToolbar.cpp
  Views/Shell/WorkspaceView.cpp
)
# The tests of the shared kit (Common/) are listed here as well, so that the suite keeps its
# order when it runs in one process.
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/WindowShellFixture.cpp
  Views/tests/ThemeAndControlsTests.cpp
  Views/tests/WorkspaceViewTests.cpp
  Views/tests/WindowAlertsTests.cpp
  Views/tests/AlertDangerConfirmerTests.cpp
  Views/tests/QtMainLoopTests.cpp
)
