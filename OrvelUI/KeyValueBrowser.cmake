# The key-value browser: its observable models, its Qt views and their tests. Paths are
# relative to OrvelUI/. The views use Views/Localized.cpp and Qt6::Widgets; the models
# use fmt and ICU::uc. The integration cases (suites named KeyValueRedis*) need the
# Redis server of scripts/test-services; the views' cases also need QT_QPA_PLATFORM=offscreen.
set(ORVEL_UI_KV_MODEL_SOURCES
  Models/KeyValueBrowserActions.cpp
  Models/KeyValueBrowserState.cpp
  Models/KeyValueCommandPreview.cpp
  Models/KeyValueDetailState.cpp
  Models/KeyValueDisplayText.cpp
  Models/KeyValueEditorInputs.cpp
  Models/KeyValueTextInput.cpp
  Models/NewKeySheetState.cpp
)

set(ORVEL_UI_KV_VIEW_SOURCES
  Views/KeyValueAddRow.cpp
  Views/KeyValueBrowserView.cpp
  Views/KeyValueDetailView.cpp
  Views/KeyValueEditors.cpp
  Views/KeyValueFlowChips.cpp
  Views/KeyValueLook.cpp
  Views/NewKeyValueSheet.cpp
)

set(ORVEL_UI_KV_TESTS
  Models/tests/KeyValueCommandPreviewTests.cpp
  Models/tests/KeyValueInputTests.cpp
  Models/tests/KeyValueRedisFixture.cpp
  Models/tests/KeyValueBrowserStateTests.cpp
  Views/tests/KeyValueViewTests.cpp
)
