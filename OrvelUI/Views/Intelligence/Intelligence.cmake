# Schema intelligence in the window: the insight panel, the graph explorer and the time
# machine. Paths are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Intelligence/GraphExplorerView.cpp
  Views/Intelligence/InsightPanelView.cpp
  Views/Intelligence/IntelligenceTools.cpp
  Views/Intelligence/ListDetailFrame.cpp
  Views/Intelligence/TimeMachineView.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/IntelligenceViewTests.cpp
)
