# The models of the result grids: the edit state of a result and the SQL export options. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_MODEL_SOURCES
  Models/Grids/ResultEditState.cpp
  Models/Grids/SQLExportOptions.cpp
)
list(APPEND ORVEL_UI_MODEL_TESTS
  Models/tests/Grids/ResultEditStateTests.cpp
  Models/tests/Grids/SQLExportOptionsTests.cpp
)
