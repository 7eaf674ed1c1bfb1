# The models of the tool tabs: the artifacts list. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_MODEL_SOURCES
  Models/Tools/ArtifactList.cpp
)
list(APPEND ORVEL_UI_MODEL_TESTS
  Models/tests/Tools/ArtifactListTests.cpp
)
