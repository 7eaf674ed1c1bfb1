# The workspace's tool panels shown in tool tabs: query history, saved queries and the
# server's process list. Paths are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Tools/HistoryView.cpp
  Views/Tools/ProcessListView.cpp
  Views/Tools/SavedQueriesView.cpp
  Views/Tools/ToolPanelParts.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/ToolPanelsTests.cpp
)
