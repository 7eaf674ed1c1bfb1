# The connection sheet: the engine choice and each engine's form. Paths are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Connection/ConnectionSheet.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/ConnectionSheetTests.cpp
)
