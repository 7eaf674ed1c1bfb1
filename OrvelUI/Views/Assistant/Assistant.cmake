# The assistant's side panel: frame, availability screens, transcript, composer and the
# approval, report and clarification cards; Mermaid diagrams inline and as a tab. Paths
# are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Assistant/ChatViewSupport.cpp
  Views/Assistant/AIToolDisplay.cpp
  Views/Assistant/CodeBlockView.cpp
  Views/Assistant/MarkdownTableView.cpp
  Views/Assistant/MarkdownMessageView.cpp
  Views/Assistant/TypingIndicator.cpp
  Views/Assistant/PayloadPopover.cpp
  Views/Assistant/PlanView.cpp
  Views/Assistant/TurnWorkSummary.cpp
  Views/Assistant/TurnView.cpp
  Views/Assistant/CopyButton.cpp
  Views/Assistant/MermaidViews.cpp
  Views/Assistant/MermaidWebView.cpp
  Views/Assistant/AIPanelCards.cpp
  Views/Assistant/AIComposerView.cpp
  Views/Assistant/ComposerSuggestionsView.cpp
  Views/Assistant/QueuedMessagesStrip.cpp
  Views/Assistant/MessageVersionBar.cpp
  Views/Assistant/PaletteQuestionRouting.cpp
  Views/Assistant/AIPanelView.cpp
  Views/Assistant/AIPanelHeader.cpp
  Views/Assistant/AIPanelHistory.cpp
  Views/Assistant/AIPanelScreens.cpp
  Views/Assistant/AIPanelChatColumn.cpp
  Views/Assistant/AIPanelTranscript.cpp
  Views/Assistant/QtNetworkPathMonitor.cpp
  Views/Assistant/AIServiceSettingsDialog.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  ../OrvelAI/tests/AgentServiceFixture.cpp
  ../OrvelAI/tests/ToolTestSupport.cpp
  Views/tests/AIPanelViewTests.cpp
  Views/tests/AIPanelTurnTests.cpp
  Views/tests/AIPanelWindowTests.cpp
  Views/tests/AIPanelDeliveryTests.cpp
  Views/tests/AIPanelDeliveryTrialTests.cpp
  Views/tests/AIPaletteQuestionViewTests.cpp
  Views/tests/MermaidViewTests.cpp
)
