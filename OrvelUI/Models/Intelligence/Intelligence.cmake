# The models of schema intelligence: harvests, insights and a table's place in the graph. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_MODEL_SOURCES
  Models/Intelligence/SchemaIntelligence.cpp
)
list(APPEND ORVEL_UI_MODEL_TESTS
  Models/tests/Intelligence/IntelligenceTests.cpp
)
