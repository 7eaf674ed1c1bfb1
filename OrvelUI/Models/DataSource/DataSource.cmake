# The models of the data-source tabs: collection, shell, search and vector query tab states,
# their scripts, completions, run history, write batches and command previews. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_MODEL_SOURCES
  Models/DataSource/DataSourceCommandPreview.cpp
  Models/DataSource/DataSourceRunHistory.cpp
  Models/DataSource/DataSourceTabStates.cpp
  Models/DataSource/ElasticsearchQueryScript.cpp
  Models/DataSource/ElasticsearchQueryTabState.cpp
  Models/DataSource/JSONQueryTabRun.cpp
  Models/DataSource/MongoShellCompletionProvider.cpp
  Models/DataSource/QdrantCompletionProvider.cpp
  Models/DataSource/QdrantQueryScript.cpp
  Models/DataSource/QdrantQueryTabState.cpp
  Models/DataSource/QueryScriptTarget.cpp
  Models/DataSource/ScriptCompletionText.cpp
  Models/DataSource/ScriptJSONText.cpp
  Models/DataSource/DataSourceWriteBatch.cpp
  Models/DataSource/MongoShellTabRun.cpp
  Models/DataSource/NewCollectionForm.cpp
)
list(APPEND ORVEL_UI_MODEL_TESTS
  Models/tests/DataSource/DataSourceTests.cpp
  Models/tests/DataSource/DataSourceResultTests.cpp
  Models/tests/DataSource/QueryScriptTests.cpp
  Models/tests/DataSource/ScriptCompletionTests.cpp
  Models/tests/DataSource/JSONQueryTabStateTests.cpp
)
