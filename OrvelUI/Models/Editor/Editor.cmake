# The models of the SQL editor tab: the document, its rules, completions and column warming,
# and the split arithmetic of its panes. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_MODEL_SOURCES
  Models/Editor/CompletionPopupModel.cpp
  Models/Editor/EditorColumnWarmer.cpp
  Models/Editor/EditorCompletionSource.cpp
  Models/Editor/EditorDocument.cpp
  Models/Editor/EditorSplitMath.cpp
  Models/Editor/EditorTabRules.cpp
)
list(APPEND ORVEL_UI_MODEL_TESTS
  Models/tests/Editor/EditorDocumentTests.cpp
  Models/tests/Editor/EditorExplainModeTests.cpp
  Models/tests/Editor/EditorSplitMathTests.cpp
)
