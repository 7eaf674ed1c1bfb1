# The models of the assistant panel: the controller and its parts, chat text and mentions,
# the diagram page and the agent-service settings. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_MODEL_SOURCES
  Models/Assistant/AIPanelController.cpp
  Models/Assistant/AIPanelApprovals.cpp
  Models/Assistant/AIPanelConversation.cpp
  Models/Assistant/AIPanelWorkspace.cpp
  Models/Assistant/AIPanelPaletteQuestions.cpp
  Models/Assistant/AIPanelWorkspaceTools.cpp
  Models/Assistant/AIPanelComposerPalettes.cpp
  Models/Assistant/AIPanelMessageEditing.cpp
  Models/Assistant/AIDataSourceStatements.cpp
  Models/Assistant/ArtifactMentionItem.cpp
  Models/Assistant/ChatMarkdown.cpp
  Models/Assistant/ChatMentions.cpp
  Models/Assistant/MermaidDiagramPage.cpp
  Models/Assistant/AIServiceSettings.cpp
)
list(APPEND ORVEL_UI_MODEL_TESTS
  Models/tests/Assistant/AIPanelControllerTests.cpp
  Models/tests/Assistant/AIPanelWorkspaceTests.cpp
  Models/tests/Assistant/ChatMarkdownTests.cpp
  Models/tests/Assistant/MermaidDiagramPageTests.cpp
  Models/tests/Assistant/AIServiceSettingsTests.cpp
  Models/tests/Assistant/AIDataSourceStatementTests.cpp
  Models/tests/Assistant/AIPanelPaletteQuestionTests.cpp
  Models/tests/Assistant/ArtifactMentionTests.cpp
)
