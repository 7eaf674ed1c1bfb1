# The SQL editor tab: text view, highlighter, completion popup, query toolbar, results
# container, plan tree and error panel. Paths are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Editor/CompletionListView.cpp
  Views/Editor/CompletionPopupController.cpp
  Views/Editor/EditorTabResultContent.cpp
  Views/Editor/EditorTabResultStrip.cpp
  Views/Editor/EditorTabView.cpp
  Views/Editor/PlanTreeView.cpp
  Views/Editor/QueryResultContainerView.cpp
  Views/Editor/QueryResultErrorView.cpp
  Views/Editor/QueryTabToolbar.cpp
  Views/Editor/RunnableTextView.cpp
  Views/Editor/SQLEditorHighlighter.cpp
  Views/Editor/SQLEditorTextView.cpp
  Views/Editor/TextViewCompletion.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/SQLEditorTextViewTests.cpp
  Views/tests/EditorTabViewTests.cpp
)
