#pragma once
// The controller of one window's assistant. It binds the assistant to the window's
// connection (tools, router, capability host, agent client and chat session), keeps the
// per-connection AI settings and consent, admits and sends the composer's messages, asks
// the user before the assistant runs a statement or calls a tool server (one queue per
// gate: the card shows the oldest request, none is lost or left waiting), passes the
// answers of clarification and report cards to the session, and pages through the
// conversation history.
//
// Threads: the state belongs to the main actor and is read and written there only. The
// chat session's blocking operations run on detached threads that hold the controller
// weakly; the gates are asked on those threads and wait there until the user answers on
// the main actor. Controllers are made with make() and live in a shared_ptr.
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OrvelAI/AIApprovalGate.h"
#include "OrvelAI/AISession.h"
#include "OrvelAI/MCPProtocol.h"
#include "OrvelAI/MCPToolExecutor.h"
#include "OrvelAI/QueryToolExecutor.h"
#include "OrvelAI/WorkspaceActionTools.h"
#include "OrvelGraph/DailyReview.h"
#include "OrvelGraph/ImpactSimulator.h"
#include "OrvelCore/DangerGuard.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelCore/Session.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Signal.h"
#include "OrvelStore/OrvelStore.h"
#include "OrvelUI/Models/Assistant/ArtifactMentionItem.h"
#include "OrvelUI/Models/Assistant/AssistantSnapshots.h"
#include "OrvelCore/DataSourceSession.h"
#include "OrvelCore/KeyValueSession.h"

namespace orvel {

class LocalCapabilityHost;
class NetworkPathMonitor;

// Supplies the agent service's bearer token and renews it after a refusal.
struct AIServiceTokenProvider {
  std::function<std::string()> currentToken;
  std::function<void()> reauthenticate;
};

class AIPanelController : public std::enable_shared_from_this<AIPanelController> {
 public:
  enum class Availability { noConnection, disabledForConnection, needsConsent, ready };

  // The observed fields, as `changed` names them. `session` fires when the chat session is
  // replaced; the session's own changes come through `sessionChanged`.
  enum class Field {
    session, settings, pendingApproval, pendingMCPApproval, threads, draft, editingMessageID, resolving,
    callbacks,
  };

  struct AIConnectionSettings {
    bool enabled = false;
    bool allowSampleRows = false;
    bool autoApproveSelects = true;
    bool consentGiven = false;
    std::set<std::string> enabledMCPServers;
    std::set<std::string> trustedMCPServers;
    bool operator==(const AIConnectionSettings&) const = default;
  };

  struct PendingApproval {
    Uuid id;
    std::string sql;
    DangerLevel danger;
    std::string preview = {};  // a data-source write: the commands the store will be sent
    bool isDangerous() const { return danger.kind != DangerLevel::Kind::safe; }
    bool operator==(const PendingApproval&) const = default;
  };

  struct PendingMCPApproval {
    Uuid id;
    std::string serverID;
    std::string toolName;
    std::string argumentsJSON;
    bool operator==(const PendingMCPApproval&) const = default;
  };

  struct PreparedSend {
    AISession::SendAdmission admission;
  };

  // What bind() is given: the window's connection state.
  struct Binding {
    std::optional<Session> session;
    std::optional<DataSourceSession> dataSourceSession;
    std::vector<CollectionRef> collections;
    std::shared_ptr<SchemaCatalog> catalog;
    std::vector<SchemaObject> objects;
    std::optional<Uuid> profileID;
    bool keyValueStore = false;  // the window is on a key-value store, which the assistant does not serve
  };

  // The workspace services the tools and views reach the window through. Each is read when
  // it is called, so a callback set after binding is used at once.
  struct WorkspaceCallbacks {
    QueryToolExecutor::TextWithTitle onPropose;
    std::function<std::optional<ActiveTabSnapshot>()> readActiveTab;
    std::function<std::optional<OpenTabsSnapshot>()> readOpenTabs;
    std::function<std::vector<std::string>(const std::string& mode)> activeTabStatements;
    std::function<std::optional<UIGraphSnapshot>()> uiGraphSnapshot;
    std::function<std::vector<QueryHistoryEntry>(int limit)> slowestQueries;
    QueryToolExecutor::TextWithTitle createDebugTab;
    QueryToolExecutor::TextWithTitle openMermaidTab;
    std::function<void()> onRefreshSchema;
    std::function<void()> onTurnAdmitted;
    std::function<std::optional<Uuid>(const std::string& tabID)> resolveArtifactID;
    std::function<void(const std::string& tabID, const Uuid& artifactID)> linkArtifact;
    std::function<void(const Uuid& artifactID)> openArtifact;
    std::function<void(const std::string& objectID)> openObject;
    std::function<void(const std::string& text)> openTextInTab;
    std::function<void(const std::string& source)> openMermaidInTab;
    std::function<std::optional<AIConnectionSettings>(const Uuid& profileID)> loadSettings;
    std::function<void(const Uuid& profileID, const AIConnectionSettings& settings)> saveSettings;
    std::function<std::shared_ptr<AIToolExecutor>(const Uuid& profileID)> makeGraphExecutor;
    std::function<std::vector<ArtifactMentionItem>(const std::string& query)> mentionCandidates;
    // The window's palette commands, for questions typed into the command palette.
    std::function<std::vector<UIActionEntry>()> uiActionEntries;
    std::function<std::optional<ImpactSimulator::Report>(const std::string& table)> simulateImpact;
    // The migration preview of a table with one column added; `done` gets none when the
    // table is not in the harvested schema.
    std::function<void(const std::string& table, const ColumnDesign& column,
                       std::function<void(std::optional<std::vector<Insight>>)> done)>
        previewNewColumn;
    // Stores a daily review when one is due; `done` when that has ended.
    std::function<void(std::function<void()> done)> maybeGenerateDailyReview;
    std::function<std::optional<DailyReviewSummary>()> latestDailyReview;
    // Asks the user whether the assistant may run a command that destroys work (closes
    // tabs or the connection, runs statements, restores); `answer` is called once.
    std::function<void(const UIActionEntry& entry, std::function<void(bool)> answer)> confirmUIAction;
    // The user's consent to palette questions asked while no connection is bound.
    std::function<bool()> paletteConsentGiven;
    std::function<void()> givePaletteConsent;
  };

  // Without a store the default one is opened; a store that cannot be opened is reported
  // through storeError() (and conversations then live in memory only).
  // Each chat session gets a network watch of its own from `networkMonitors` (none: the
  // session's default watch).
  using MonitorFactory = std::function<std::shared_ptr<NetworkPathMonitor>()>;
  static std::shared_ptr<AIPanelController> make(AIServiceTokenProvider tokenProvider, std::string backendURL,
                                                 std::shared_ptr<OrvelStore> store = nullptr,
                                                 MonitorFactory networkMonitors = {});
  ~AIPanelController();
  AIPanelController(const AIPanelController&) = delete;
  AIPanelController& operator=(const AIPanelController&) = delete;

  Signal<Field> changed;
  Signal<AISession::Field> sessionChanged;

  // ---- Workspace.
  const WorkspaceCallbacks& callbacks() const { return callbacks_; }
  void setCallbacks(WorkspaceCallbacks callbacks);
  std::string backendURL() const { return backendURL_; }
  // Rebuilds the assistant of the bound connection over the new address; the open
  // conversation stays.
  void setBackendURL(std::string url);
  const std::optional<std::string>& storeError() const { return storeError_; }

  // ---- Binding.
  void bind(const Binding& binding);
  const std::shared_ptr<AISession>& aiSession() const { return aiSession_; }
  bool isBuilt() const { return aiSession_ != nullptr; }
  const std::optional<Uuid>& currentProfileID() const { return currentProfileID_; }
  const std::optional<DataSourceSession>& dataSourceSession() const { return dataSourceSession_; }
  // The dialect and digest the chat session was made with.
  static std::string digest(const std::vector<SchemaObject>& objects);
  static std::string digestCollections(const std::vector<CollectionRef>& collections);

  // ---- Settings, consent and availability.
  Availability availability() const;
  bool isProduction() const;
  // The window is on a key-value store: there is a connection, but none the assistant serves.
  bool isOnKeyValueStore() const { return keyValueStore_; }
  bool enabledForConnection() const { return settings_.enabled; }
  bool allowSampleRows() const { return settings_.allowSampleRows; }
  bool autoApproveSelects() const { return settings_.autoApproveSelects; }
  bool consentGiven() const { return settings_.consentGiven; }
  const std::set<std::string>& enabledMCPServers() const { return settings_.enabledMCPServers; }
  const std::set<std::string>& trustedMCPServers() const { return settings_.trustedMCPServers; }
  // The tool servers the settings menu offers: the allow-list read when the controller was
  // made, unless replaced (a window given a list of its own, a test's fixture server).
  const std::vector<MCPServerManifest>& mcpAllowlist() const { return mcpAllowlist_; }
  void setMCPAllowlist(std::vector<MCPServerManifest> servers);
  // The entries of the allow-list that were left out, each with its reason.
  const std::vector<MCPAllowlistProblem>& mcpAllowlistProblems() const { return mcpAllowlistProblems_; }
  // The tools of the running tool servers (none before the assistant is built).
  std::vector<AIToolSpec> toolServerTools() const;
  void setEnabledForConnection(bool on);
  void setAllowSampleRows(bool on);
  void setAutoApproveSelects(bool on);
  void setMCPServer(const std::string& id, bool enabled);
  void giveConsentAndEnable();
  // The on-device setting is on, but this platform has no on-device model: messages still
  // go to the agent service, and the panel says so.
  static bool onDeviceRequestedButUnavailable();

  // ---- Sending.
  const std::string& draft() const { return draft_; }
  void setDraft(std::string text);
  const std::optional<Uuid>& editingMessageID() const { return editingMessageID_; }
  void setEditingMessageID(std::optional<Uuid> id);
  // Puts a stored user message back into the draft; the next send becomes a new version
  // of it. A message without a full answer (named by its turn id) is taken out of the
  // conversation into the draft instead. Nothing happens while a reply runs or when no turn
  // shows the message.
  void beginEditingMessage(const Uuid& messageID);
  void cancelEditing();
  // What the queued strip shows of a waiting message: its first line that is not blank,
  // trimmed; nothing when every line is blank.
  static std::optional<std::string> queuedMessagePreview(const std::string& text);
  // The messages waiting behind the running reply (none without a session).
  std::vector<std::string> queuedMessages() const;
  void removeQueuedMessage(std::size_t index);
  // The versions of a turn's message, itself included; empty when it has none stored.
  std::vector<Uuid> siblingIDs(const AITurn& turn) const;
  // Shows the branch of that version in the background.
  void selectSibling(const Uuid& messageID);
  std::optional<PreparedSend> prepareSend();
  // Runs the admitted turn in the background, then reloads the first history page.
  void send(const PreparedSend& prepared);
  void removeQueuedMessage(std::ptrdiff_t index);
  // Sends again, in the background, every message without a full answer, in order.
  void retryUnsentMessage();
  // Ends the reply being streamed; what arrived stays, marked cut off, with Retry.
  void stopReply();

  // ---- Approval gates.
  const std::optional<PendingApproval>& pendingApproval() const { return pendingApproval_; }
  std::size_t queuedApprovalCount() const { return approvals_.size(); }
  void resolveApproval(bool approved, bool trustRemainingSafeThisTurn);
  bool runAllSafe() const { return autoApproveSafeThisTurn_; }
  const std::optional<PendingMCPApproval>& pendingMCPApproval() const { return pendingMCPApproval_; }
  void resolveMCPApproval(bool approved, bool trustServer);
  std::shared_ptr<AIApprovalGate> approvalGate();
  std::shared_ptr<MCPApprovalGate> mcpApprovalGate();

  // ---- Report and clarification answers.
  bool isResolvingLocally() const { return isResolvingLocally_; }
  bool isSubmittingReportLocally() const { return isSubmittingReportLocally_; }
  bool isInteractionResolving() const;
  AISession::ReportSubmissionState reportSubmissionState() const;
  void resolveClarification(const AISession::ClarificationResolution& resolution);
  void resolveReport(bool confirmed, bool attachContext);
  void resolveReportDraft(bool confirmed, bool attachContext);
  void submitConfirmedReport();
  void updateReportDescription(const std::string& text);
  void updateReportAttachContext(bool attach);
  void updateReportDraftAttachContext(bool attach);
  // Prepares the conversation summary a report attaches, in the background.
  void prepareReportContextSummary();

  // ---- Command-palette questions.
  struct PaletteAnswer {
    bool performed = false;              // the assistant ran one of the window's commands
    std::optional<std::string> reply;    // its last reply, if any
    bool needsConsent = false;           // nothing was sent: the user has to consent first
  };
  // Without a bound connection a question needs the user's palette consent.
  bool paletteQuestionNeedsConsent() const;
  // Asks the question in a one-shot session of its own (the panel's conversation is not
  // touched) that may run one of the window's commands. `done` is called once, on the
  // main actor. `isCurrent` tells whether the palette that asked is still open: once it is
  // not, no command runs. Commands that destroy work run only after the user confirms.
  void routeCommandPaletteQuery(const std::string& query, std::function<bool()> isCurrent,
                                std::function<void(PaletteAnswer)> done);

  // ---- Composer palettes, read from the draft on every call.
  std::optional<std::string> commandQuery() const;
  std::vector<ChatCommand> matchingCommands() const;
  std::optional<std::string> artifactMentionQuery() const;
  std::vector<ArtifactMentionItem> matchingMentions() const;

  // ---- Conversation history.
  const std::vector<AIThreadSummary>& threads() const { return threads_; }
  bool hasMoreThreads() const { return hasMoreThreads_; }
  bool isLoadingMore() const { return isLoadingMore_; }
  static constexpr int threadPageSize = 20;
  void refreshThreads(bool autoLoadLatest);
  void loadMoreThreads();
  void openThread(const std::string& id);
  // Deletes without asking: the view asks first.
  void deleteThread(const std::string& id);
  void newChat();
  bool canChangeThread() const;

 private:
  struct Waiting;
  struct ApprovalAdapter;
  struct MCPApprovalAdapter;

  AIPanelController(AIServiceTokenProvider tokenProvider, std::string backendURL, std::shared_ptr<OrvelStore> store,
                    MonitorFactory networkMonitors);

  void restoreSettings(const std::optional<Uuid>& profileID);
  void persistSettings();
  void applyOptions();
  void denyAllWaiting();
  void bind(const Binding& binding, bool force);
  void buildAssistant(const Binding& binding);
  // Blocking session work on a detached thread; `then` runs on the main actor afterwards.
  void inBackground(std::function<void()> work, std::function<void(AIPanelController&)> then = {});
  void guarded(bool AIPanelController::*flag, std::function<void(AISession&)> work);

  // Gates (main actor).
  void enqueueApproval(std::string sql, DangerLevel danger, std::string preview,
                       std::shared_ptr<std::promise<bool>> answer);
  void enqueueMCPApproval(PendingMCPApproval card, bool forcePrompt, std::shared_ptr<std::promise<bool>> answer);
  void showNextApproval();
  void showNextMCPApproval();
  // Blocking, off the main actor: the window's confirmation of a destroying command.
  bool confirmAction(const UIActionEntry& entry);
  std::vector<UIActionEntry> paletteEntries(const std::function<bool()>& isCurrent);
  // A function for a tool's thread: each call runs `read` on the main actor with the
  // controller as it is then (none once it is gone) and the call's arguments.
  template <class Read>
  static auto onMainActor(std::weak_ptr<AIPanelController> weak, Read read) {
    return [weak, read](auto&&... args) { return MainActor::run([&]() { return read(weak.lock(), args...); }); };
  }
  using ToolRoutes = std::map<std::string, std::shared_ptr<AIToolExecutor>>;
  // Both offer the graph tools and the impact simulation; the chat adds the daily review.
  enum class ToolSet { chat, palette };
  // get_slow_queries, and on a SQL connection whose graph the workspace can build the
  // graph tools and the migration preview.
  void addWorkspaceTools(ToolRoutes& routes, ToolSet set);

  AIServiceTokenProvider tokenProvider_;
  std::string backendURL_;
  std::shared_ptr<OrvelStore> store_;
  std::optional<std::string> storeError_;
  MonitorFactory networkMonitors_;
  std::vector<MCPServerManifest> mcpAllowlist_;
  std::vector<MCPAllowlistProblem> mcpAllowlistProblems_;
  WorkspaceCallbacks callbacks_;

  std::optional<Binding> lastBinding_;
  std::optional<Session> session_;
  std::optional<DataSourceSession> dataSourceSession_;
  bool keyValueStore_ = false;
  std::optional<Uuid> currentProfileID_;
  std::shared_ptr<AISession> aiSession_;
  ScopedConnection sessionConnection_;
  std::shared_ptr<QueryToolExecutor> executor_;
  std::shared_ptr<MCPToolExecutor> mcpExecutor_;
  std::shared_ptr<LocalCapabilityHost> capabilityHost_;

  AIConnectionSettings settings_;
  bool isRestoring_ = false;

  std::optional<PendingApproval> pendingApproval_;
  std::deque<std::shared_ptr<Waiting>> approvals_;
  bool autoApproveSafeThisTurn_ = false;
  std::optional<PendingMCPApproval> pendingMCPApproval_;
  std::deque<std::shared_ptr<Waiting>> mcpApprovals_;

  std::string draft_;
  std::optional<Uuid> editingMessageID_;
  bool isResolvingLocally_ = false;
  bool isSubmittingReportLocally_ = false;

  std::vector<AIThreadSummary> threads_;
  bool hasMoreThreads_ = true;
  bool isLoadingMore_ = false;
};

}  // namespace orvel
