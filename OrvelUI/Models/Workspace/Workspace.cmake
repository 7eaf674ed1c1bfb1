# The workspace model: the root and the parts it composes (connection, tabs and panes,
# library, schema actions, data sources, intelligence, administration, assistant), the
# shared types and services, the danger-gated statement runner and the local data reset. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_MODEL_SOURCES
  Models/Workspace/DestructiveStatementRunner.cpp
  Models/Workspace/LocalDataReset.cpp
  Models/Workspace/WorkspaceAdministration.cpp
  Models/Workspace/WorkspaceContext.cpp
  Models/Workspace/WorkspaceDataSourceSessions.cpp
  Models/Workspace/WorkspaceEditorSessions.cpp
  Models/Workspace/WorkspaceLibrary.cpp
  Models/Workspace/WorkspaceArtifacts.cpp
  Models/Workspace/WorkspaceAssistant.cpp
  Models/Workspace/WorkspaceConnection.cpp
  Models/Workspace/WorkspaceDataSources.cpp
  Models/Workspace/WorkspaceIntelligence.cpp
  Models/Workspace/WorkspacePanes.cpp
  Models/Workspace/WorkspaceProfiles.cpp
  Models/Workspace/WorkspaceSchemaActions.cpp
  Models/Workspace/WorkspaceTab.cpp
  Models/Workspace/WorkspaceTabs.cpp
  Models/Workspace/WorkspaceViewModel.cpp
  Models/Workspace/WorkspaceMentions.cpp
)
list(APPEND ORVEL_UI_MODEL_TESTS
  Models/tests/Workspace/WorkspaceFixture.cpp
  Models/tests/Workspace/ConnectionLifecycleTests.cpp
  Models/tests/Workspace/ConnectAttemptTests.cpp
  Models/tests/Workspace/PanesAndTabsTests.cpp
  Models/tests/Workspace/EditorRunTests.cpp
  Models/tests/Workspace/UnaskedEffectsTests.cpp
  Models/tests/Workspace/MariaDBReadProofTests.cpp
  Models/tests/Workspace/SchemaActionTests.cpp
  Models/tests/Workspace/PersistenceTests.cpp
  Models/tests/Workspace/ProfilesTests.cpp
)
