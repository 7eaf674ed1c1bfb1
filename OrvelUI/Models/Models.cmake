# The observable models of the window: plain C++ over the sessions and the store. This
# target links no Qt, so a model that includes a Qt header does not build. The lists here
# hold what no group owns (the fixtures of other modules' tests).
set(ORVEL_UI_MODEL_SOURCES
)
set(ORVEL_UI_MODEL_TESTS
  ../OrvelDriverMongo/tests/MongoFixture.cpp
  ../OrvelAI/tests/AgentServiceFixture.cpp
  ../OrvelAI/tests/ToolTestSupport.cpp
)
# Each group folder (the same groups as Views/, the workspace root and its parts in
# Workspace/) extends the two lists with its models and their tests. The workspace's tests
# come first: run in one process, they expect no driver registered by the others yet.
foreach(group Workspace DataSource Administration Intelligence Editor Grids Table KeyValue Connection Sidebar Commands Assistant Tools)
  include(${CMAKE_CURRENT_LIST_DIR}/${group}/${group}.cmake)
endforeach()
