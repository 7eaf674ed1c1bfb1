# The models of the table tab, the table designer and the CSV import. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_MODEL_SOURCES
  Models/Table/TableTabState.cpp
  Models/Table/TableDesignerState.cpp
  Models/Table/ImportCSVState.cpp
)
list(APPEND ORVEL_UI_MODEL_TESTS
  Models/tests/Table/TableTabStateTests.cpp
  Models/tests/Table/ImportCSVStateTests.cpp
  Models/tests/Table/TableDesignerStateTests.cpp
)
