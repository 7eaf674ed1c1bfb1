/*
 * Creates a session, watches the network for it and provides the small lookups the rest of the
 * class relies on. make() constructs the object and then starts the watch, whose callback records
 * reachability and triggers a retry when the network is back. Both retry methods follow the same
 * path: under onMain they check that nothing is streaming, mark messages as waiting and admit the
 * first, then run it outside. The remaining methods read the transcript, sub-threads, executor and
 * clock, or publish a changed interaction.
 */
#include <algorithm>

#include <unicode/unistr.h>

#include "OrvelAI/AIClient.h"
#include "OrvelAI/AISession.h"
#include "OrvelAI/AISessionSupport.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

namespace aisession {
// Uses ICU and so also covers letters outside ASCII. The result can differ from the input in byte
// length, so offsets into one do not fit the other. ICU takes the length as a 32-bit value, hence
// the cast.
std::string lowercased(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower()
      .toUTF8String(out);
  return out;
}
}  // namespace aisession

namespace {

// "host:port" of the client's base address, for the network failure texts.
std::string backendAddressOf(const AITransport* transport) {
  // Another kind of transport, or none, gives an empty address, which unsentProblem() takes as
  // nothing to compare.
  auto client = dynamic_cast<const AIClient*>(transport);
  if (!client) return {};
  const std::string& url = client->baseURL();
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  auto start = scheme + 3;
  auto end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Drops user name and password, so they do not show up in an error text.
  if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  const bool hasPort = authority.rfind(':') != std::string::npos && authority.back() != ']';
  if (!hasPort) authority += url.compare(0, 5, "https") == 0 ? ":443" : ":80";
  return authority;
}

// The number shown is the enumerator's value, so reordering the kinds changes the text users see.
std::string interactionErrorText(AISession::SessionInteractionError::Kind kind) {
  return "The operation couldn\u2019t be completed. (OrvelAI.AISession.SessionInteractionError error " +
         std::to_string(static_cast<int>(kind)) + ".)";
}

}  // namespace

AISession::SessionInteractionError::SessionInteractionError(Kind kind) : kind_(kind), text_(interactionErrorText(kind)) {}

// Every payload type in the variant needs a std::string id. The reference points into the payload
// and is valid until that is replaced.
const std::string& AISession::ActiveInteraction::payloadID() const {
  return std::visit([](const auto& p) -> const std::string& { return p.id; }, payload);
}

std::shared_ptr<AISession> AISession::make(std::shared_ptr<AITransport> transport, std::shared_ptr<AIToolExecutor> executor,
                                           std::string dialect, std::optional<std::string> connectionKey,
                                           std::string schemaDigest, std::shared_ptr<OrvelStore> store,
                                           std::shared_ptr<SkillRanking> skills,
                                           std::chrono::milliseconds skillRankTimeout, Clock now,
                                           std::shared_ptr<NetworkPathMonitor> networkMonitor) {
  std::shared_ptr<AISession> session(new AISession(std::move(transport), std::move(executor), std::move(dialect),
                                                   std::move(connectionKey), std::move(schemaDigest), std::move(store),
                                                   std::move(skills), skillRankTimeout, std::move(now),
                                                   std::move(networkMonitor)));
  // Not possible in the constructor: weak_from_this() yields a usable pointer only after a
  // shared_ptr owns the session.
  session->startNetworkWatch();
  return session;
}

// The indexer and the backend address are built from the members, because the parameters have been
// moved from by then. Members are initialized in the order of their declaration, so store_ and
// transport_ have to be declared before those that use them. Without a clock the system clock is
// used, and without a monitor the network counts as reachable.
AISession::AISession(std::shared_ptr<AITransport> transport, std::shared_ptr<AIToolExecutor> executor,
                     std::string dialect, std::optional<std::string> connectionKey, std::string schemaDigest,
                     std::shared_ptr<OrvelStore> store, std::shared_ptr<SkillRanking> skills,
                     std::chrono::milliseconds skillRankTimeout, Clock now,
                     std::shared_ptr<NetworkPathMonitor> networkMonitor)
    : transport_(std::move(transport)),
      executor_(std::move(executor)),
      skills_(std::move(skills)),
      dialect_(std::move(dialect)),
      connectionKey_(std::move(connectionKey)),
      schemaDigest_(std::move(schemaDigest)),
      store_(std::move(store)),
      embeddingIndexer_(store_, transport_, 4),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      skillRankTimeout_(skillRankTimeout),
      backendAddress_(backendAddressOf(transport_.get())),
      networkMonitor_(networkMonitor ? std::move(networkMonitor) : std::make_shared<AlwaysReachablePathMonitor>()) {}

// Ends the network watch and a waiting preview. Their callbacks hold the session weakly and find
// nothing if they still run.
AISession::~AISession() {
  if (networkMonitor_) networkMonitor_->cancel();
  if (pendingProposeTask_) pendingProposeTask_->cancel();
}

void AISession::startNetworkWatch() {
  std::weak_ptr<AISession> weak = weak_from_this();
  networkMonitor_->start([weak](bool reachable) {
    if (auto session = weak.lock()) session->networkReachable_ = reachable;
    if (!reachable) return;  // a lost network shows only through a failing turn
    // Detached so that the monitor's callback does not wait for a turn. Each report of a reachable
    // network gets here, repeated ones too; the retry does nothing when no message waits for the
    // network.
    runDetached([weak] {
      if (auto session = weak.lock()) session->retryAfterNetworkRestored();
    });
  });
}

void AISession::retryAfterNetworkRestored() {
  // Check and admission share one onMain call, so no other work there can start a turn between
  // them. The turn itself runs outside.
  auto admission = aisession::onMain([&]() -> std::optional<SendAdmission> {
    if (isStreaming_ || !isWaitingForNetwork()) return std::nullopt;
    queueUnsentMessages();
    return startNextWaiting();
  });
  if (admission) run(*admission);
}

void AISession::retryUnsentMessage() {
  auto admission = aisession::onMain([&]() -> std::optional<SendAdmission> {
    if (!canRetryUnsentMessage()) return std::nullopt;
    // Passing true also takes in answers that were cut off and moves the messages behind those
    // answered since.
    queueUnsentMessages(true);
    return startNextWaiting();
  });
  if (admission) run(*admission);
}

// Replaces the previous callback. beginTurn() calls it after the answer is in the transcript and
// isStreaming_ is set.
void AISession::setOnTurnAdmitted(std::function<void()> callback) {
  onTurnAdmitted_ = std::move(callback);
  notify(Field::onTurnAdmitted);
}

std::vector<SubAgentTranscript> AISession::subThreadsFor(const Uuid& turnID) const {
  std::vector<SubAgentTranscript> result;
  auto ids = subThreadIDsByParentTurn_.find(turnID);
  if (ids == subThreadIDsByParentTurn_.end()) return result;
  // Sorts a copy: the result is ordered by ID, while the stored list keeps the order of arrival.
  auto sorted = ids->second;
  std::sort(sorted.begin(), sorted.end());
  // An ID without a transcript is skipped. This can happen briefly, since noteSubTool() records
  // the ID and notifies before it adds the entry.
  for (const auto& id : sorted)
    if (auto it = subThreads_.find(id); it != subThreads_.end()) result.push_back(it->second);
  return result;
}

// The pointer is good only until turns are inserted or erased, so callers fetch it anew in each
// step. An index past the end gives null.
AITurn* AISession::turnAt(std::size_t index) { return index < transcript_.size() ? &transcript_[index] : nullptr; }

// Null when the executor is of another kind; callers then use the plain executor interface.
LocalCapabilityHost* AISession::capabilityHost() const { return dynamic_cast<LocalCapabilityHost*>(executor_.get()); }

std::int64_t AISession::nowUnix() const {
  return std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();
}

// An empty value ends the interaction. While one is set, canRunImmediately() is false and new
// messages queue up.
void AISession::setActiveInteraction(std::optional<ActiveInteraction> value) {
  activeInteraction_ = std::move(value);
  notify(Field::activeInteraction);
}

}  // namespace orvel
