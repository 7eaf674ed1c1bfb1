# Document, search and vector stores: the collection tab, the shell tab, the status bar
# and the confirmation of dangerous writes. Paths are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/DataSource/AlertDataSourceWriteConfirmer.cpp
  Views/DataSource/CollectionTabView.cpp
  Views/DataSource/DataSourceResultPane.cpp
  Views/DataSource/DataSourceStatusBar.cpp
  Views/DataSource/ElasticsearchQueryTabView.cpp
  Views/DataSource/JSONQueryTabView.cpp
  Views/DataSource/MongoShellTabView.cpp
  Views/DataSource/MongoShellTextView.cpp
  Views/DataSource/NewCollectionSheet.cpp
  Views/DataSource/QdrantQueryTabView.cpp
)
# The tabs are tried against the drivers' own protocol fixtures.
find_package(Python3 COMPONENTS Interpreter)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/DataSourceWindowFixture.cpp
  Views/tests/DocumentStoreViewTests.cpp
  Views/tests/SearchStoreViewTests.cpp
  Views/tests/SearchQueryTabViewTests.cpp
  Views/tests/VectorQueryTabViewTests.cpp
  ../OrvelDriverMongo/tests/MongoFixture.cpp
)
list(APPEND ORVEL_UI_VIEW_TEST_DEFINITIONS
  ORVEL_MONGO_FIXTURE="${PROJECT_SOURCE_DIR}/OrvelDriverMongo/tests/mongo_fixture.py"
  ORVEL_QDRANT_FIXTURE="${PROJECT_SOURCE_DIR}/OrvelDriverQdrant/tests/qdrant_fixture.py"
  ORVEL_ES_FIXTURE="${PROJECT_SOURCE_DIR}/OrvelDriverElasticsearch/tests/es_fixture.py"
  ORVEL_PYTHON3="${Python3_EXECUTABLE}"
)
