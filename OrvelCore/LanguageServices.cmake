# Editor language services: statement splitting, snippets, formatting, comment toggling,
# completion and the explain-plan parser. Included by CMakeLists.txt.
list(APPEND ORVEL_CORE_SOURCES
  CompletionNames.cpp
  EditorText.cpp
  ExplainTreeParser.cpp
  SQLCommentToggler.cpp
  SQLCompletion.cpp
  SQLFormatter.cpp
  SQLVocabularies.cpp
  SnippetPlaceholders.cpp
  StatementSplitter.cpp
)
list(APPEND ORVEL_CORE_TESTS
  tests/ExplainTreeParserTests.cpp
  tests/SQLCommentTogglerTests.cpp
  tests/CompletionNamesTests.cpp
  tests/SQLCompletionTests.cpp
  tests/SQLFormatterTests.cpp
  tests/SnippetPlaceholderTests.cpp
  tests/StatementSplitterTests.cpp
  tests/SQLSessionReadingTests.cpp
)
