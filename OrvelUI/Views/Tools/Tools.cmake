# The workspace's tool panels shown in tool tabs: query history, saved queries, the
# server's process list and the artifacts. Paths are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Tools/ArtifactsView.cpp
  Views/Tools/HistoryView.cpp
  Views/Tools/ProcessListView.cpp
  Views/Tools/SavedQueriesView.cpp
  Views/Tools/ToolPanelParts.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/ToolPanelsTests.cpp
)
