# The models of the result grids: the edit state of a result. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_MODEL_SOURCES
  Models/Grids/ResultEditState.cpp
)
list(APPEND ORVEL_UI_MODEL_TESTS
  Models/tests/Grids/ResultEditStateTests.cpp
)
