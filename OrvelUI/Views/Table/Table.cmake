# The table data tab and the table tools. Paths are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Table/TableTabView.cpp
  Views/Table/TableDesignerSheet.cpp
  Views/Table/ObjectSheets.cpp
  Views/Table/ImportCSVSheet.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/TableTabViewTests.cpp
  Views/tests/TableToolsTests.cpp
  Views/tests/ImportCSVServerTests.cpp
)
