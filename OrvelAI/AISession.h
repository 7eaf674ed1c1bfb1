#pragma once
// The chat model of one conversation behind the AI panel. It admits the user's messages,
// queues them while a turn runs, runs each turn against the agent service (or the
// on-device model), feeds the streamed answer, plan and tool calls into the transcript,
// runs the requested tools through the executor, keeps threads as message trees with edit
// branches in the store, answers the agent's questions exactly once and carries bug
// reports from draft to submission.
//
// Threads: the state belongs to the main actor. Plain members are called there. Members
// marked "blocking" wait for the network, the store and the tools; call them off the main
// thread: they hop to the main actor for every read and write of state, so that work on
// the main thread goes on between their steps just as it does between the suspension
// points of an asynchronous function. Work that no caller waits for (embedding, summary
// folds, queued turns, retries after the network returns) runs detached and holds the
// session weakly, so sessions are made with make() and live in a shared_ptr.
//
// Failures are not thrown to the panel: they land in lastError, requiresClientUpdate,
// capabilityErrorLocalizationKey, controlDeliveryErrorLocalizationKey and
// reportSubmissionState. Every observed field fires `changed` with its name when a written
// value differs from the stored one (fields without equality, and in-place changes of the
// transcript, fire on every write).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "OrvelAI/AIEvent.h"
#include "OrvelAI/AIToolExecutor.h"
#include "OrvelAI/AITransport.h"
#include "OrvelAI/AITurn.h"
#include "OrvelAI/ConversationEmbeddingIndexer.h"
#include "OrvelAI/LocalAgentLoop.h"
#include "OrvelAI/LocalCapabilityHost.h"
#include "OrvelAI/LocalCompletionProvider.h"
#include "OrvelAI/NetworkPathMonitor.h"
#include "OrvelAI/SkillRanking.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Signal.h"
#include "OrvelStore/OrvelStore.h"

namespace orvel {

struct AISkillRankPolicy {
  static constexpr std::chrono::milliseconds rankTimeout{1500};
};

struct ChatCommand {
  std::string name;
  std::string usageHint;
  std::string description;
  const std::string& id() const { return name; }
  bool operator==(const ChatCommand&) const = default;
};

struct ChatCommands {
  static const std::vector<ChatCommand>& all();
  // The commands whose name starts with the query, ignoring case; all for an empty one.
  static std::vector<ChatCommand> matching(std::string_view query);
};

class AISession : public std::enable_shared_from_this<AISession> {
 public:
  using Clock = std::function<AIInstant()>;

  // The observed fields, as `changed` names them.
  enum class Field {
    transcript, isStreaming, lastError, requiresClientUpdate, capabilityErrorLocalizationKey,
    controlDeliveryErrorLocalizationKey, runningTool, totalTokens, subThreads, subThreadIDsByParentTurn,
    queuedMessages, queuedMessageWasDisplayed, queuedMessageRunsLocally, lastLocalProvider, onTurnAdmitted,
    pendingProposeTask, latestPartialProposal, isWaitingForNetwork, pendingNetworkRetryText, activeInteraction,
    pendingReportDraft, confirmedReportDraft, reportContextSummary, isPreparingReportContextSummary,
    reportContextSummaryUnavailable, reportSubmissionState, lastReportReadyGrant, threadID, skillRankCache,
    keptDraft,
  };

  struct SendAdmission {
    enum class Kind { reportDraft, run, ignored, queued };
    Kind kind = Kind::ignored;
    std::string text;  // reportDraft: the text after the command; run: the trimmed message
    std::size_t assistantIndex = 0;
    Uuid assistantTurnID;
    static SendAdmission ignored() { return {}; }
    static SendAdmission queued() { return {Kind::queued, {}, 0, {}}; }
    bool operator==(const SendAdmission&) const = default;
  };

  struct SendLocalAdmission {
    enum class Kind { run, ignored, queued };
    Kind kind = Kind::ignored;
    std::string text;
    std::size_t assistantIndex = 0;
    std::shared_ptr<LocalCompletionProvider> provider;
  };

  struct PendingClarification {
    std::string id;
    std::string question;
    std::optional<std::string> reason;
    std::vector<std::string> choices;
    bool allowFreeText = true;
    AIInteraction::Origin origin = AIInteraction::Origin::root;
    std::string originThreadID;
    std::string originPath;
    bool operator==(const PendingClarification&) const = default;
  };

  struct ClarificationResolution {
    enum class Kind { answer, decline, cancel };
    Kind kind = Kind::answer;
    std::string text;  // the answer, or the text shown for a decline or cancel
    static ClarificationResolution answer(std::string text) { return {Kind::answer, std::move(text)}; }
    static ClarificationResolution decline(std::string displayText) { return {Kind::decline, std::move(displayText)}; }
    static ClarificationResolution cancel(std::string displayText) { return {Kind::cancel, std::move(displayText)}; }
    bool operator==(const ClarificationResolution&) const = default;
  };

  struct PendingReport {
    std::string id;
    std::string description;
    std::optional<std::string> category;
    std::optional<std::string> severity;
    bool attachContext = true;
    bool operator==(const PendingReport&) const = default;
  };

  struct PendingReportDraft {
    std::string id;  // the thread id
    std::string text;
    bool attachContext = true;
    bool operator==(const PendingReportDraft&) const = default;
  };

  struct ConfirmedReportDraft {
    std::string text;
    std::optional<std::string> category;
    std::optional<std::string> severity;
    bool includeContext = true;
    std::optional<std::string> conversationSummary;
    std::string threadID;
    std::string callID;
    std::string clientRequestID;
    std::string readyToken;
    std::string readyDraftDigest;
    bool readyIncludeContext = false;
    std::optional<std::string> readyContextDigest;
    std::int64_t readyExpiresAtUnix = 0;
    bool operator==(const ConfirmedReportDraft&) const = default;
  };

  enum class ReportSubmissionFailure { reviewExpired, notReady, alreadySubmitted, tooLarge, unavailable, notAuthorized, clientError };

  struct ReportSubmissionState {
    enum class Kind { idle, submitting, submitted, failed };
    Kind kind = Kind::idle;
    bool duplicate = false;                               // submitted
    ReportSubmissionFailure failure = ReportSubmissionFailure::clientError;  // failed
    static ReportSubmissionState idle() { return {}; }
    static ReportSubmissionState submitting() { return {Kind::submitting, false, ReportSubmissionFailure::clientError}; }
    static ReportSubmissionState submitted(bool duplicate) { return {Kind::submitted, duplicate, ReportSubmissionFailure::clientError}; }
    static ReportSubmissionState failed(ReportSubmissionFailure f) { return {Kind::failed, false, f}; }
    bool operator==(const ReportSubmissionState& o) const {
      return kind == o.kind && (kind != Kind::submitted || duplicate == o.duplicate) &&
             (kind != Kind::failed || failure == o.failure);
    }
  };

  struct LocalOrigin {
    std::shared_ptr<LocalCompletionProvider> provider;
  };
  using InteractionPayload = std::variant<PendingClarification, PendingReport>;
  using InteractionOrigin = std::variant<AIInteraction, LocalOrigin>;  // backend or on-device
  struct ActiveInteraction {
    std::string threadID;
    InteractionPayload payload;
    InteractionOrigin origin;
    bool isResolving = false;
    const std::string& payloadID() const;
  };

  class SessionInteractionError : public std::exception {
   public:
    enum class Kind { invalidPayload, conflictingInteraction, threadChanged, interactionExpired };
    explicit SessionInteractionError(Kind kind);
    Kind kind() const { return kind_; }
    const char* what() const noexcept override { return text_.c_str(); }
    bool operator==(const SessionInteractionError& o) const { return kind_ == o.kind_; }

   private:
    Kind kind_;
    std::string text_;
  };

  struct RoundCursor {
    std::optional<std::string> key;
    bool legacyBoundaryPending = false;
    bool startsNewRound(std::optional<std::int64_t> round, const std::optional<std::string>& segmentID);
  };

  struct PendingSummaryFold {
    std::string threadID;
    std::string previous;
    std::vector<AIContextMessage> delta;
    std::optional<std::int64_t> newCursor;
    bool operator==(const PendingSummaryFold&) const = default;
  };

  struct PartialStringScan {
    std::size_t position = 0;  // byte offset into the argument text
    bool searching = true;
    bool escaping = false;
    bool finished = false;
    std::string value;
  };

  struct PartialProposal {
    std::string name;
    std::string sql;
  };

  struct ActionPayload {
    std::string key;
    std::string value;
    bool operator==(const ActionPayload&) const = default;
  };

  // A session and its network watch. Without a monitor, the one that reports the network
  // reachable once.
  static std::shared_ptr<AISession> make(std::shared_ptr<AITransport> transport, std::shared_ptr<AIToolExecutor> executor,
                                         std::string dialect, std::optional<std::string> connectionKey,
                                         std::string schemaDigest, std::shared_ptr<OrvelStore> store,
                                         std::shared_ptr<SkillRanking> skills = nullptr,
                                         std::chrono::milliseconds skillRankTimeout = AISkillRankPolicy::rankTimeout,
                                         Clock now = {}, std::shared_ptr<NetworkPathMonitor> networkMonitor = nullptr);
  ~AISession();
  AISession(const AISession&) = delete;
  AISession& operator=(const AISession&) = delete;

  Signal<Field> changed;

  // ---- State (read on the main actor).
  const std::vector<AITurn>& transcript() const { return transcript_; }
  bool isStreaming() const { return isStreaming_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  bool requiresClientUpdate() const { return requiresClientUpdate_; }
  const std::optional<std::string>& capabilityErrorLocalizationKey() const { return capabilityErrorKey_; }
  const std::optional<std::string>& controlDeliveryErrorLocalizationKey() const { return controlDeliveryErrorKey_; }
  const std::optional<std::string>& runningTool() const { return runningTool_; }
  // Stop was pressed while a call runs that is not taken back (a write that was sent): the
  // reply ends once it has.
  bool stopWaitsForTool() const { return stopWaitsForTool_; }
  std::int64_t totalTokens() const { return totalTokens_; }
  const std::map<std::string, SubAgentTranscript>& subThreads() const { return subThreads_; }
  const std::map<Uuid, std::vector<std::string>>& subThreadIDsByParentTurn() const { return subThreadIDsByParentTurn_; }
  const std::vector<std::string>& queuedMessages() const { return queuedMessages_; }
  const std::shared_ptr<LocalCompletionProvider>& lastLocalProvider() const { return lastLocalProvider_; }
  bool hasPendingProposeTask() const { return pendingProposeTask_.has_value(); }
  const std::optional<PartialProposal>& latestPartialProposal() const { return latestPartialProposal_; }
  // Whether a message waits for the network to return (it is sent once when it does).
  bool isWaitingForNetwork() const;
  // The first message that can be sent again, if any.
  std::optional<std::string> pendingNetworkRetryText() const;
  // What went wrong with the last message that can be sent again: the bar's text after
  // the conversation was opened again.
  std::optional<std::string> unsentProblem() const;
  const std::optional<ActiveInteraction>& activeInteraction() const { return activeInteraction_; }
  const std::optional<PendingReportDraft>& pendingReportDraft() const { return pendingReportDraft_; }
  const std::optional<ConfirmedReportDraft>& confirmedReportDraft() const { return confirmedReportDraft_; }
  const std::optional<std::string>& reportContextSummary() const { return reportContextSummary_; }
  bool isPreparingReportContextSummary() const { return isPreparingReportContextSummary_; }
  bool reportContextSummaryUnavailable() const { return reportContextSummaryUnavailable_; }
  const ReportSubmissionState& reportSubmissionState() const { return reportSubmissionState_; }
  const std::optional<std::string>& currentThreadID() const { return threadID_; }
  const std::string& currentDialect() const { return dialect_; }
  const std::optional<std::string>& currentConnectionKey() const { return connectionKey_; }
  const std::string& schemaDigest() const { return schemaDigest_; }
  std::chrono::milliseconds skillRankTimeout() const { return skillRankTimeout_; }
  const ConversationEmbeddingIndexer& embeddingIndexer() const { return embeddingIndexer_; }

  // Called each time a turn is opened.
  void setOnTurnAdmitted(std::function<void()> callback);

  std::vector<SubAgentTranscript> subThreadsFor(const Uuid& turnID) const;

  // ---- Sending.
  bool canRunImmediately() const;
  SendAdmission admitSend(const std::string& text);
  void run(const SendAdmission& admission);  // blocking
  void send(const std::string& text);         // blocking: admitSend, then run
  void removeQueuedMessage(std::ptrdiff_t index);
  void retryAfterNetworkRestored();  // blocking
  // Every message without a full answer, sent again at the user's word in the order they
  // were written, each once (blocking). A message whose answer was cut off is asked again:
  // the new answer takes the place of the part that arrived.
  void retryUnsentMessage();
  // Whether Retry can send the messages without a full answer now.
  bool canRetryUnsentMessage() const;
  // Takes a message without a full answer out of the conversation, to be written again;
  // its text, or none when no such message has that turn id. The text is kept with the
  // conversation as its draft until it is sent or deleted.
  std::optional<std::string> withdrawUnsentMessage(const Uuid& turnID);
  // The composer's unsent text, kept with the conversation; a conversation opened gives
  // back the one it kept (Field::keptDraft).
  void keepDraft(const std::string& text);
  const std::string& keptDraft() const { return draft_; }
  // The window closes: what is unfinished is kept as it stands (a part of an answer that
  // streams among it), and nothing the turn still does changes that.
  void keepForClose(const std::string& draft);
  // What the bar says when the service itself did not take a message (the network is up).
  static constexpr const char* messageNotSentText = "The message was not sent.";
  // What it adds when the answer stopped part way.
  static constexpr const char* answerCutOffText = "The answer was cut off.";
  // The code of a reply that ended without a readable event.
  static constexpr const char* unreadableReplyCode = "unreadable_reply";
  // Ends the reply being streamed (any thread): what arrived stays, marked cut off, and the
  // message can be sent again. A tool call that runs ends first.
  void stopReply();
  static constexpr const char* replyStoppedText = "The reply was stopped.";
  // A message that was on its way when the conversation was last closed.
  static constexpr const char* interruptedText = "DizuvAD closed before the answer arrived.";
  // A message that waited in line behind a reply that did not end; it was never sent.
  static constexpr const char* notSentText = "The message was not sent: the reply before it did not end.";
  // A message whose answer was arriving when the conversation was last closed.
  static constexpr const char* closedMidAnswerText = "DizuvAD closed while the answer arrived.";
  // What the bar adds when the service took the request and closed without a reply.
  static constexpr const char* messageUnansweredText = "The service did not answer the message.";
  // A tool call stopped by Stop: a read is cancelled on the server; a write that was sent
  // runs to its end.
  static constexpr const char* stoppingAfterToolText = "The reply stops once the statement has finished.";

  // ---- On-device turns.
  SendLocalAdmission admitSendLocal(const std::string& text, std::shared_ptr<LocalCompletionProvider> provider);
  void runLocal(const SendLocalAdmission& admission);  // blocking
  void sendLocal(const std::string& text, std::shared_ptr<LocalCompletionProvider> provider);  // blocking

  // ---- Threads and edit branches.
  bool canChangeThread() const;
  void startNewThread();
  std::vector<AIThreadSummary> availableThreads(int limit, std::optional<std::int64_t> beforeUpdatedAt = std::nullopt,
                                                const std::optional<std::string>& beforeID = std::nullopt);  // blocking
  void openThread(const std::string& id);    // blocking
  // `queued`: the messages that waited in line in the session this one takes over from; they
  // follow the transcript, not sent, to be sent with Retry.
  void loadThread(const std::string& id, std::vector<AITurn> turns, const std::vector<std::string>& queued = {},
                  const std::string& draft = {});
  void deleteThread(const std::string& id);  // blocking
  std::optional<SendAdmission> prepareEdit(const Uuid& messageID, const std::string& newText);
  void selectSibling(const Uuid& messageID);  // blocking
  std::vector<Uuid> siblings(const Uuid& messageID);

  // ---- Interactions.
  std::optional<PendingClarification> pendingClarification() const;
  bool isInteractionPending() const;
  bool isInteractionResolving() const;
  void resolveClarification(const ClarificationResolution& resolution);  // blocking

  // ---- Bug reports.
  std::optional<PendingReport> pendingReport() const;
  std::optional<std::string> reportReadyToken() const;
  void updateReportDraftAttachContext(bool attach);
  void resolveReportDraft(bool confirmed, bool attachContext);  // blocking
  void updateReportDescription(const std::string& text);
  void updateReportAttachContext(bool attach);
  void prepareReportContextSummary();  // blocking
  void resolveReport(bool confirmed, bool attachContext);  // blocking
  void updateConfirmedReportDraftText(const std::string& text);
  void updateConfirmedReportDraftAttachContext(bool attach);
  void dismissConfirmedReportDraft();
  void submitConfirmedReport();  // blocking

  // ---- Error texts.
  // `backendAddress` is the host and port of the agent service, for the network texts.
  static std::string describe(std::exception_ptr error, std::string_view backendAddress = {});
  static std::string capabilityErrorLocalizationKey(std::string_view code);
  static bool isConnectivityError(std::exception_ptr error);
  static bool isAmbiguousOneShotDeliveryError(std::exception_ptr error);
  // HTTP 500: the service itself answered that it failed.
  static bool isPlainServiceFailure(std::exception_ptr error);
  static ReportSubmissionFailure reportSubmissionFailure(std::exception_ptr error);

  // ---- Pure pieces, public for their own tests.
  static std::optional<ActionPayload> actionPayload(const std::string& name, const AIToolCall::Arguments& args);
  static std::vector<std::string> actionInputs(const AIToolCall::Arguments& args, const std::optional<std::string>& excluding);
  static std::vector<std::string> actionOutputs(const std::optional<std::string>& resultJSON);
  static std::optional<std::string> scanPartialStringValue(const std::vector<std::string>& keys, const std::string& text,
                                                           PartialStringScan& state);
  static std::pair<std::vector<AIContextMessage>, std::size_t> boundedTail(const std::vector<AIContextMessage>& older,
                                                                           const std::vector<AIContextMessage>& recent);
  static void applySummaryFold(const PendingSummaryFold& fold, OrvelStore& store, AITransport& transport);
  static std::string skillRankCacheKey(const std::vector<SkillRankInput>& inputs, const std::string& normalizedQuery);
  static std::optional<std::string> encodeArtifactRefs(const std::vector<ArtifactRef>& refs);
  static std::vector<ArtifactRef> decodeArtifactRefs(const std::optional<std::string>& json);

  // The context a turn of the thread would carry, and the fold to start after it. Blocking.
  std::pair<AITurnContext, std::optional<PendingSummaryFold>> buildContext(const std::string& threadID);
  // The prompt form of the transcript for the on-device model.
  std::string localPromptTranscript(std::size_t endIndex) const;

 private:
  AISession(std::shared_ptr<AITransport> transport, std::shared_ptr<AIToolExecutor> executor, std::string dialect,
            std::optional<std::string> connectionKey, std::string schemaDigest, std::shared_ptr<OrvelStore> store,
            std::shared_ptr<SkillRanking> skills, std::chrono::milliseconds skillRankTimeout, Clock now,
            std::shared_ptr<NetworkPathMonitor> networkMonitor);
  void startNetworkWatch();

  template <class T>
  void assign(T& field, T value, Field name) {
    if (field == value) return;
    field = std::move(value);
    changed(name);
  }
  void notify(Field name) { changed(name); }
  AITurn* turnAt(std::size_t index);
  LocalCapabilityHost* capabilityHost() const;
  std::int64_t nowUnix() const;

  // Sending.
  std::pair<std::size_t, Uuid> beginTurn(std::size_t position);
  void appendUserTurn(const std::string& text, AITurn::Delivery delivery = AITurn::Delivery::answered);
  // Puts every message that did not reach the service back in line to be sent, and with
  // `askedAgain` (Retry) also those whose reply was cut off or stopped; whether there was one.
  bool queueUnsentMessages(bool askedAgain = false);
  // Opens the turn of the first message in line; none while a reply runs or none waits.
  std::optional<SendAdmission> startNextWaiting();
  // Runs the admitted turn on a thread of its own.
  void dispatchTurn(const SendAdmission& admission);
  // The user turn whose answer is at `assistant`, while that answer is still there.
  AITurn* userTurnOf(std::size_t assistant, const Uuid& assistantTurnID);
  // Stores the messages without a full answer with the thread, in their states, and after
  // them the messages waiting in line.
  void savePendingMessages();
  // The stored messages without a full answer, each with its place in the conversation
  // when it was stored with one, and its part of an answer.
  std::vector<std::pair<std::optional<std::size_t>, std::vector<AITurn>>> pendingTurns(const Uuid& threadID);
  std::string pendingDraft(const Uuid& threadID);
  // Whether the turn that runs was stopped by the user.
  bool wasStopped();
  struct MergeableRun {
    std::vector<std::string> texts;
    bool runsLocally = false;
    bool firstWasDisplayed = false;
  };
  MergeableRun drainMergeableRun();
  void drainQueuedMessageIfReady();

  // Turn driver (blocking).
  void runTurn(const std::string& text, std::size_t assistant, const Uuid& assistantTurnID, bool persist,
               const std::optional<AITurnContext>& contextOverride);
  // The thread of the conversation, made when there is none yet and titled after its first
  // message, as a stored turn titles it: a conversation whose messages all failed still has
  // its name in the history.
  std::string ensureThread(const std::optional<std::string>& firstMessage = std::nullopt);
  std::vector<AIToolSpec> resolveTools(const std::string& text);
  // The executor's tools and those of the ranked skills, before the advertisable check.
  std::vector<AIToolSpec> resolveAllTools(const std::string& text);
  std::optional<std::vector<std::string>> boundedRankSkills(const std::vector<SkillRankInput>& inputs,
                                                            const std::string& query);
  void handleTurnError(std::exception_ptr error, std::size_t assistant, const Uuid& assistantTurnID);
  void finishTurn(std::size_t assistant, const Uuid& assistantTurnID, bool failed);
  std::string unreachedServiceText(std::exception_ptr error) const;

  // Stream consumption (blocking).
  void streamTurn(const std::string& threadID, const std::string& text, const std::vector<AIToolSpec>& tools,
                  const std::optional<AICapabilityAdvertisement>& capabilities, const AITurnContext& context,
                  const std::optional<AIInteractionResume>& resume, std::size_t assistantIndex,
                  const Uuid& assistantTurnID);
  void appendSub(const std::string& id, const std::string& text, const Uuid& parentTurnID, bool replace);
  void noteSubTool(const std::string& id, const std::string& toolName, const Uuid& parentTurnID);
  void dispatchPropose(const PartialProposal& proposal);
  void scheduleProposePreview();
  void cancelPendingPropose();

  // Tool actions.
  std::optional<ArtifactRef> recordArtifactRef(const ToolOutcome& outcome, std::size_t assistantIndex);
  void settleWork(std::size_t assistantIndex, const Uuid& assistantTurnID);

  // Persistence (blocking).
  std::vector<AIMessageRecord> persistTurn(const std::string& threadID, const std::optional<std::string>& userText,
                                           const std::string& assistantText, const std::optional<std::string>& userMetadata,
                                           const std::optional<std::string>& assistantMetadata,
                                           const std::vector<ArtifactRef>& assistantArtifactRefs);
  void applyPersistedMessageIDs(const std::vector<AIMessageRecord>& records, std::size_t assistant);
  void indexInBackground(std::vector<AIMessageRecord> records);
  void foldInBackground(PendingSummaryFold fold);

  // On-device turns (blocking).
  void runLocalTurn(const std::string& text, std::shared_ptr<LocalCompletionProvider> provider, std::size_t assistant);
  void resumeLocalInteraction(const std::string& threadID, std::shared_ptr<LocalCompletionProvider> provider,
                              AIInteractionResume::Action action, const std::string& protocolText,
                              const std::string& displayText);
  ActiveInteraction localClarification(const std::string& threadID, const LocalClarification& clarification,
                                       std::shared_ptr<LocalCompletionProvider> provider) const;

  // Threads.
  std::vector<AITurn> activeTurns(const Uuid& threadID);

  // Interactions.
  ActiveInteraction prepareInteraction(const AIInteraction& interaction, const std::string& threadID) const;
  void persistPendingInteraction(const AIInteraction& interaction, const std::string& threadID);
  void publishInteraction(const ActiveInteraction& active, std::size_t assistantIndex);
  void restorePendingInteraction(const std::string& threadID);
  std::optional<ActiveInteraction> beginResolvingClarification();
  void resumeInteraction(const std::string& threadID, const std::string& interactionID, const std::string& token,
                         AIInteractionResume::Action action, const std::string& protocolText,
                         const std::optional<std::string>& displayText, const std::optional<AIReportConfirmation>& report);
  void finishResolution(const std::string& id);
  void failResolution(const std::string& id, std::exception_ptr error);
  bool expireInteractionIfNeeded(const ActiveInteraction& active);
  void setActiveInteraction(std::optional<ActiveInteraction> value);

  // Reports.
  void beginReportDraft(const std::string& text);  // blocking
  void restorePendingReportDraft(const std::string& threadID);
  void clearReportContextReview();
  std::vector<AIContextMessage> recentReportContext(bool attach);
  std::optional<ActiveInteraction> beginResolvingReport();

  // Observed state.
  std::vector<AITurn> transcript_;
  bool isStreaming_ = false;
  std::optional<std::string> lastError_;
  bool requiresClientUpdate_ = false;
  std::optional<std::string> capabilityErrorKey_;
  std::optional<std::string> controlDeliveryErrorKey_;
  std::optional<std::string> runningTool_;
  bool stopWaitsForTool_ = false;
  std::int64_t totalTokens_ = 0;
  std::map<std::string, SubAgentTranscript> subThreads_;
  std::map<Uuid, std::vector<std::string>> subThreadIDsByParentTurn_;
  std::vector<std::string> queuedMessages_;
  std::vector<bool> queuedMessageWasDisplayed_;
  std::vector<bool> queuedMessageRunsLocally_;
  std::shared_ptr<LocalCompletionProvider> lastLocalProvider_;
  std::function<void()> onTurnAdmitted_;
  std::optional<CancelHandle> pendingProposeTask_;
  std::optional<PartialProposal> latestPartialProposal_;
  // The network path as last reported: a connection failure while it is reachable is the
  // service's, not the network's. Written from the monitor's thread.
  std::atomic<bool> networkReachable_{true};
  std::optional<ActiveInteraction> activeInteraction_;
  std::optional<PendingReportDraft> pendingReportDraft_;
  std::optional<ConfirmedReportDraft> confirmedReportDraft_;
  std::optional<std::string> reportContextSummary_;
  bool isPreparingReportContextSummary_ = false;
  bool reportContextSummaryUnavailable_ = false;
  ReportSubmissionState reportSubmissionState_;
  std::optional<AIReportReadyGrant> lastReportReadyGrant_;
  std::optional<std::string> threadID_;
  std::map<std::string, std::vector<std::string>> skillRankCache_;

  // Constant.
  std::shared_ptr<AITransport> transport_;
  std::shared_ptr<AIToolExecutor> executor_;
  std::shared_ptr<SkillRanking> skills_;
  std::string dialect_;
  std::optional<std::string> connectionKey_;
  std::string schemaDigest_;
  std::shared_ptr<OrvelStore> store_;
  ConversationEmbeddingIndexer embeddingIndexer_;
  Clock now_;
  std::chrono::milliseconds skillRankTimeout_;
  std::string backendAddress_;
  std::shared_ptr<NetworkPathMonitor> networkMonitor_;
  // A turn that starts is not stopped yet.
  void forgetStop();
  // The stream of the reply being read, and whether the turn was stopped, for stopReply;
  // guarded by its mutex.
  std::mutex replyStreamMutex_;
  AITransport::EventStream* replyStream_ = nullptr;
  bool replyStopped_ = false;
  std::shared_ptr<AIToolStop> runningToolStop_;  // the call that runs
  std::string draft_;
  bool closed_ = false;  // kept for close: later changes are not stored
};

}  // namespace orvel
