# The SQL editor tab: the editor document and its result edit state (models), the SQL
# text view, completion popup, query toolbar, results container, plan tree, error panel
# and the tab itself (Qt views). Paths are relative to OrvelUI/. The views use the result
# grids of Views/Views.cmake. Model tests run on a TestMainLoop over real SQLite files;
# view tests run real widgets on the offscreen platform.
list(APPEND ORVEL_UI_SOURCES
  Models/CompletionPopupModel.cpp
  Models/EditorColumnWarmer.cpp
  Models/EditorCompletionSource.cpp
  Models/EditorSplitMath.cpp
  Models/EditorTabRules.cpp
  Models/ResultEditState.cpp
)
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/CompletionListView.cpp
  Views/CompletionPopupController.cpp
  Views/EditorSymbols.cpp
  Views/EditorTabView.cpp
  Views/PlanTreeView.cpp
  Views/QueryResultContainerView.cpp
  Views/QueryResultErrorView.cpp
  Views/QueryTabToolbar.cpp
  Views/RunnableTextView.cpp
  Views/SQLEditorHighlighter.cpp
  Views/SQLEditorTextView.cpp
)
list(APPEND ORVEL_UI_TESTS
  Models/tests/EditorDocumentTests.cpp
  Models/tests/EditorSplitMathTests.cpp
  Models/tests/ResultEditStateTests.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/SQLEditorTextViewTests.cpp
  Views/tests/EditorTabViewTests.cpp
)
