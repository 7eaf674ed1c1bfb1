# The key-value browser: key list, detail view, value editors and the new-key sheet. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/KeyValue/KeyValueAddRow.cpp
  Views/KeyValue/KeyValueBrowserView.cpp
  Views/KeyValue/KeyValueDetailView.cpp
  Views/KeyValue/KeyValueEditors.cpp
  Views/KeyValue/KeyValueFlowChips.cpp
  Views/KeyValue/KeyValueLook.cpp
  Views/KeyValue/NewKeyValueSheet.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/KeyValueViewTests.cpp
  Models/tests/KeyValue/KeyValueRedisFixture.cpp
)
