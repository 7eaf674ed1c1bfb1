# The models of the connection sheet: the form's state and the MongoDB connection string. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_MODEL_SOURCES
  Models/Connection/ConnectionSheetState.cpp
  Models/Connection/MongoConnectionURI.cpp
)
list(APPEND ORVEL_UI_MODEL_TESTS
  Models/tests/Connection/ConnectionSheetStateTests.cpp
)
