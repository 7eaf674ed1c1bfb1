# The models of the key-value browser: browser, detail and new-key states, the editors'
# inputs, display texts and command previews. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_MODEL_SOURCES
  Models/KeyValue/KeyValueBrowserState.cpp
  Models/KeyValue/KeyValueCommandPreview.cpp
  Models/KeyValue/KeyValueDetailState.cpp
  Models/KeyValue/KeyValueDisplayText.cpp
  Models/KeyValue/KeyValueEditorInputs.cpp
  Models/KeyValue/KeyValueTextInput.cpp
  Models/KeyValue/NewKeySheetState.cpp
)
list(APPEND ORVEL_UI_MODEL_TESTS
  Models/tests/KeyValue/KeyValueCommandPreviewTests.cpp
  Models/tests/KeyValue/KeyValueInputTests.cpp
  Models/tests/KeyValue/KeyValueRedisFixture.cpp
  Models/tests/KeyValue/KeyValueBrowserStateTests.cpp
  Models/tests/KeyValue/KeyValueProductionTests.cpp
)
