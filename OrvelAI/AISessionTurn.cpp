/*
 * Carries one user message from sending to a settled transcript, then starts the next one waiting.
 * runTurn prepares thread, tools and context partly in parallel, streams the reply and, if asked,
 * persists it, reaching shared session state through onMain. An exception from any of these steps
 * is kept and handed to handleTurnError, which sets the message's delivery state and the error
 * fields; finishTurn runs after it because it reads those fields. Tool resolution adds ranked
 * skills to the executor's tools, with a cache and a time limit so that ranking cannot hold up a
 * turn for long.
 */
#include <atomic>
#include <future>

#include "OrvelAI/AISession.h"
#include "OrvelAI/CapabilityRules.h"
#include "OrvelAI/AISessionSupport.h"
#include "OrvelAI/URLLoadingError.h"
#include "OrvelCore/DiagnosticLog.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

using aisession::onMain;

// The tasks started here use onMain while this method waits for them, so it has to run off the
// thread that onMain serves. `assistant` is an index that can go stale, which is why
// assistantTurnID travels with it.
void AISession::runTurn(const std::string& text, std::size_t assistant, const Uuid& assistantTurnID, bool persist,
                        const std::optional<AITurnContext>& contextOverride) {
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return "elapsed=" + std::to_string(ms.count()) + "ms";
  };
  auto& log = DiagnosticLog::shared();
  using ContextAndFold = std::pair<AITurnContext, std::optional<PendingSummaryFold>>;
  // Kept beyond the try block so that success and failure end in the same onMain step below.
  std::exception_ptr failure;
  try {
    auto threadTask = std::async(std::launch::async, [this, text] { return ensureThread(text); });
    // Runs beside ensureThread. A future from std::async waits in its destructor, so even if
    // ensureThread throws, this task ends before runTurn goes on, and its use of `this` stays
    // within the call.
    auto toolsTask = std::async(std::launch::async, [this, text] { return resolveTools(text); });
    std::string threadID = threadTask.get();
    log.event("runTurn: ensureThread done", elapsed());
    // The message is kept with the thread while it is on its way.
    onMain([&] { savePendingMessages(); });

    std::future<ContextAndFold> contextTask;
    if (contextOverride) {
      // An already fulfilled promise lets both cases be read by the same get() below. An override
      // brings no summary fold.
      std::promise<ContextAndFold> ready;
      ready.set_value({*contextOverride, std::nullopt});
      contextTask = ready.get_future();
    } else {
      // The context needs the thread id, so it starts only now, while the tools may still be
      // resolving.
      contextTask = std::async(std::launch::async, [this, threadID] { return buildContext(threadID); });
    }
    const auto tools = toolsTask.get();
    log.event("runTurn: resolveTools done", elapsed());

    auto* host = capabilityHost();
    std::optional<AICapabilityAdvertisement> capabilities;
    if (host) capabilities = host->beginTurn(tools);
    auto [context, fold] = contextTask.get();
    log.event("runTurn: contextForTurn done, about to call streamTurn", elapsed());

    try {
      streamTurn(threadID, text, tools, capabilities, context, std::nullopt, assistant, assistantTurnID);
    } catch (const AITransportError& e) {
      // Only a 404 is tried again. A second one is thrown from inside this handler, so it reaches
      // the outer catch and there is no further attempt.
      if (e.kind() != AITransportError::Kind::badResponse || e.statusCode() != 404) throw;
      // The service no longer knows the thread: go on once in a fresh one.
      onMain([&] { assign(threadID_, std::optional<std::string>(), Field::threadID); });
      // ensureThread returns the current id if there is one, so threadID_ had to be cleared first.
      // The context built for the old thread is used again.
      threadID = ensureThread(text);
      // The second attempt gets its own advertisement from a new beginTurn rather than the one
      // already sent.
      capabilities.reset();
      if (host) capabilities = host->beginTurn(tools);
      streamTurn(threadID, text, tools, capabilities, context, std::nullopt, assistant, assistantTurnID);
    }

    if (persist) {
      struct Answer {
        std::optional<std::string> metadata;
        std::string text;
        std::vector<ArtifactRef> refs;
      };
      // Copies text and references in one onMain step, so persistTurn works on a consistent
      // snapshot without touching the transcript. If the turn is gone, the answer is empty.
      auto answer = onMain([&] {
        Answer a;
        if (activeInteraction_) a.metadata = std::string(aisession::interactionMarker);
        if (auto* turn = turnAt(assistant)) {
          a.text = turn->text;
          a.refs = turn->artifactRefs;
        }
        return a;
      });
      auto records = persistTurn(threadID, text, answer.text, std::nullopt, answer.metadata, answer.refs);
      onMain([&] { applyPersistedMessageIDs(records, assistant); });
      if (!records.empty()) indexInBackground(records);
      // The fold starts only after persistTurn has returned without throwing; a turn that is not
      // persisted drops it.
      if (fold) foldInBackground(*fold);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Outcome and clean-up share one onMain step, so no other work there sees a failed turn that is
  // still marked as streaming.
  onMain([&] {
    if (failure) {
      handleTurnError(failure, assistant, assistantTurnID);
    } else if (auto* user = userTurnOf(assistant, assistantTurnID)) {
      user->delivery = AITurn::Delivery::answered;
      user->deliveryProblem.clear();
      notify(Field::transcript);
    }
    finishTurn(assistant, assistantTurnID, failure != nullptr);
  });
}

// The failure to reach the agent service, naming it: the texts of a refused, a lost and a
// timed-out connection name it already; the others say where the request went.
std::string AISession::unreachedServiceText(std::exception_ptr error) const {
  auto code = urlLoadingCode(error);
  using C = URLLoadingCode;
  if (code && (*code == C::cannotConnectToHost || *code == C::networkConnectionLost || *code == C::timedOut))
    return describe(error, backendAddress_);
  // The text goes inside parentheses, so its own final stops and spaces are cut: "No route."
  // without an address becomes "Could not reach the AI Backend (No route).".
  std::string text = describe(error, backendAddress_);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return "Could not reach the AI Backend" + (backendAddress_.empty() ? std::string() : " at " + backendAddress_) +
         " (" + text + ").";
}

namespace {

// A connection the service closed after it had the request, without a reply: it may have
// reached the service. A refused connection, or an address not found, did not.
bool reachedService(std::exception_ptr error) {
  auto code = urlLoadingCode(error);
  return code && (*code == URLLoadingCode::networkConnectionLost || *code == URLLoadingCode::timedOut);
}

// A tool call, a reasoning step or a plan counts as content even without text. handleTurnError
// uses this to tell a partial answer from none, finishTurn to decide whether the turn may be
// removed.
bool isBlankAnswer(const AITurn& turn) {
  return turn.text.empty() && turn.plan.empty() && turn.work.steps().empty() && !turn.work.hadToolCall() &&
         !turn.work.hadReasoning();
}

}  // namespace

// The failed turn's message keeps what happened: the part of an answer that arrived is
// marked cut off; a message the network took away waits for it; any other is failed and
// offered for Retry. The messages waiting behind it share its state: they go after it.
void AISession::handleTurnError(std::exception_ptr error, std::size_t assistant, const Uuid& assistantTurnID) {
  // Left unset, `problem` means that no handler below had a special text, and a later branch
  // describes the error instead.
  std::optional<std::string> problem;
  // Turned off where the problem goes to a key field of its own, so that it is not shown in
  // lastError_ as well.
  bool showInBar = true;
  try {
    // Rethrowing lets the handlers pick the error by type; the last one swallows the rest, so
    // nothing escapes from here.
    std::rethrow_exception(error);
  } catch (const AITransportError& e) {
    using K = AITransportError::Kind;
    if (e.kind() == K::clientUpdateRequired || e.kind() == K::capabilityNegotiationFailed)
      assign(requiresClientUpdate_, true, Field::requiresClientUpdate);
    if (e.kind() == K::capabilityRejected) {
      problem = capabilityErrorLocalizationKey(e.code());
      assign(capabilityErrorKey_, problem, Field::capabilityErrorLocalizationKey);
      showInBar = false;
    }
    // Forgets the thread so that the next ensureThread creates a new one.
    if (e.kind() == K::badResponse && e.statusCode() == 404)
      assign(threadID_, std::optional<std::string>(), Field::threadID);
    if (e.kind() == K::protocolViolation) problem = e.code();
    if (e.kind() == K::toolResultDeliveryAmbiguous) {
      problem = aisession::toolResultAmbiguousText;
      assign(controlDeliveryErrorKey_, problem, Field::controlDeliveryErrorLocalizationKey);
      showInBar = false;
    }
  } catch (const LocalCapabilityError&) {
    assign(requiresClientUpdate_, true, Field::requiresClientUpdate);
  } catch (const SessionInteractionError& e) {
    if (e.kind() == SessionInteractionError::Kind::interactionExpired) {
      problem = aisession::expiredText;
      assign(lastError_, std::optional<std::string>(), Field::lastError);
      assign(controlDeliveryErrorKey_, problem, Field::controlDeliveryErrorLocalizationKey);
      showInBar = false;
    }
  } catch (...) {
  }
  auto* answer = turnAt(assistant);
  // A null answer means the turn at this index is another one; the loop below then changes no
  // message.
  if (answer && answer->id != assistantTurnID) answer = nullptr;
  const bool partly = answer && !isBlankAnswer(*answer);
  const bool connectivity = isConnectivityError(error);
  // Stopped by the user, the message may have reached the service: only Retry asks again,
  // and the messages waiting behind it go on.
  const bool stopped = wasStopped();
  // The service had begun its reply: the message reached it.
  const auto* user = userTurnOf(assistant, assistantTurnID);
  const bool reached = user && user->delivery == AITurn::Delivery::answering;
  auto delivery = AITurn::Delivery::failed;
  // The order decides: content that arrived outranks a stop, so a reply stopped halfway is
  // answeredInPart, not stopped. Next comes a reply that had begun without content, and only then
  // the state of the network.
  if (stopped && !partly) {
    delivery = AITurn::Delivery::stopped;
    problem = replyStoppedText;
  } else if (partly) {
    delivery = AITurn::Delivery::answeredInPart;
    answer->incomplete = true;
    // A text set by a handler above takes precedence; the cut-off note follows it in either case.
    problem = problem.value_or(connectivity ? unreachedServiceText(error) : describe(error, backendAddress_)) + " " +
              answerCutOffText;
  } else if (reached) {
    delivery = AITurn::Delivery::unanswered;
    if (!problem) problem = connectivity ? unreachedServiceText(error) : describe(error, backendAddress_);
  } else if (connectivity && !networkReachable_) {
    // Waiting for the network is not shown as an error, so the problem and the bar text are both
    // cleared.
    delivery = AITurn::Delivery::waitingForNetwork;
    problem.reset();
    showInBar = false;
    assign(lastError_, std::optional<std::string>(), Field::lastError);
  } else if (connectivity) {
    // The network is up, so the service did not answer: no network change would send the
    // message again. Say which service it was, and that the message waits for Retry.
    problem = unreachedServiceText(error) + " " + (reachedService(error) ? messageUnansweredText : messageNotSentText);
  } else if (!problem) {
    problem = describe(error, backendAddress_);
  }
  if (showInBar && problem) assign(lastError_, problem, Field::lastError);

  // Turns true once the failed message is found, so messages before it keep their state.
  bool behind = false;
  for (std::size_t i = 0; i < transcript_.size(); ++i) {
    auto& turn = transcript_[i];
    // The user's message stands directly before its answer: with assistant = 5, entry 4 is the
    // failed one. User messages from entry 6 on that are waitingForService then take over its
    // fate, unless the user stopped the turn.
    const bool failedOne = i + 1 == assistant && answer;
    if (!failedOne && !(behind && !stopped && turn.role == AITurn::Role::user &&
                        turn.delivery == AITurn::Delivery::waitingForService))
      continue;
    // Those behind it never went: they wait for the network with it, or for Retry.
    turn.delivery = failedOne || delivery == AITurn::Delivery::waitingForNetwork ? delivery : AITurn::Delivery::failed;
    turn.deliveryProblem = problem.value_or("");
    if (failedOne && connectivity && !partly) turn.failedAt = backendAddress_;
    behind = true;
  }
  notify(Field::transcript);
  notify(Field::pendingNetworkRetryText);
  notify(Field::isWaitingForNetwork);
}

// Must run after handleTurnError, and with the turn's index still valid. Starting the next message
// is the last step, once streaming is off and the pending messages are saved.
void AISession::finishTurn(std::size_t assistant, const Uuid& assistantTurnID, bool failed) {
  assign(isStreaming_, false, Field::isStreaming);
  assign(runningTool_, std::optional<std::string>(), Field::runningTool);
  // A turn that ended without an exception still counts as failed if one of the error fields is
  // set.
  failed = failed || lastError_ || capabilityErrorKey_ || controlDeliveryErrorKey_;
  if (auto* turn = turnAt(assistant); failed && turn && turn->id == assistantTurnID) {
    bool hasSubAgent = false;
    for (const auto& [id, sub] : subThreads_) hasSubAgent = hasSubAgent || sub.parentTurnID == assistantTurnID;
    // A blank answer stays if a sub-agent thread names it as parent, since removing it would leave
    // that thread without its turn.
    if (isBlankAnswer(*turn) && !hasSubAgent) {
      // Later entries move down by one, index 7 becoming 6, so any index kept elsewhere must be
      // checked against its turn id.
      transcript_.erase(transcript_.begin() + static_cast<std::ptrdiff_t>(assistant));
      notify(Field::transcript);
    }
  }
  savePendingMessages();
  if (closed_) return;  // a closed window sends nothing more
  // Messages already in the transcript go before the queued one, which gets its chance only when
  // none of them can start.
  if (auto next = startNextWaiting()) {
    dispatchTurn(*next);
    return;
  }
  drainQueuedMessageIfReady();
}

// Creates a thread only while threadID_ is empty; later calls return the same id. The record and
// threadID_ share one Uuid, so the stored thread and the one used for sending match. The title is
// the first 48 characters of the message.
std::string AISession::ensureThread(const std::optional<std::string>& firstMessage) {
  if (auto existing = onMain([&] { return threadID_; })) return *existing;
  const Uuid id = Uuid::random();
  const auto now = now_();
  AIThreadRecord record;
  record.id = id;
  record.dialect = dialect_;
  record.connectionKey = connectionKey_;
  record.createdAt = now;
  record.updatedAt = now;
  if (firstMessage && !firstMessage->empty()) record.title = std::string(aitext::characterPrefix(*firstMessage, 48));
  if (store_) aisession::awaitSucceeded(store_->saveAIThreadAsync(record));  // the turn goes on without it
  const std::string text = id.uppercaseString();
  onMain([&] { assign(threadID_, std::optional<std::string>(text), Field::threadID); });
  return text;
}

std::vector<AIToolSpec> AISession::resolveTools(const std::string& text) {
  auto tools = resolveAllTools(text);
  return capability::advertisable(std::move(tools), [](const std::string& name) {
    DiagnosticLog::shared().event("tool left out of the turn", "name=" + name);
  });
}

// Starts from the executor's tools and appends skills in rank order. Without skills, or with a
// ranking that is empty or late, the turn goes on with the executor's tools alone. Session state
// is read in onMain, but the ranking itself runs outside it so as not to block that thread.
std::vector<AIToolSpec> AISession::resolveAllTools(const std::string& text) {
  auto tools = executor_ ? executor_->toolSpecs() : std::vector<AIToolSpec>{};
  if (!skills_) return tools;
  auto inputs = onMain([&] { return skills_->skillsForRanking(); });
  if (inputs.empty()) return tools;
  // The key uses the trimmed, lower-case text, so " Find Users" and "find users" share one entry,
  // while the ranking gets the text as typed.
  const auto key = skillRankCacheKey(inputs, aisession::lowercased(aisession::trimmedText(text)));
  auto ranked = onMain([&]() -> std::optional<std::vector<std::string>> {
    if (auto it = skillRankCache_.find(key); it != skillRankCache_.end()) return it->second;
    return std::nullopt;
  });
  if (!ranked) {
    auto fresh = boundedRankSkills(inputs, text);
    // Returns before the cache is filled, so a time-out or an empty ranking is tried again next
    // time.
    if (!fresh || fresh->empty()) return tools;
    ranked = fresh;
    onMain([&] {
      // emplace keeps an entry that another run stored meanwhile, and only a new entry is
      // announced.
      if (skillRankCache_.emplace(key, *fresh).second) notify(Field::skillRankCache);
    });
  }
  onMain([&] {
    for (const auto& name : *ranked)
      if (auto spec = skills_->skillToolSpec(name)) tools.push_back(*spec);
  });
  return tools;
}

// Skills a and b with hashes h1 and h2 and the query "find users" give "a#h1|b#h2::find users". A
// changed hash or another order of the skills gives a new key, so an old ranking is not reused for
// them.
std::string AISession::skillRankCacheKey(const std::vector<SkillRankInput>& inputs, const std::string& normalizedQuery) {
  std::string key;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (i) key += "|";
    key += inputs[i].name + "#" + inputs[i].contentHash;
  }
  return key + "::" + normalizedQuery;
}

std::optional<std::vector<std::string>> AISession::boundedRankSkills(const std::vector<SkillRankInput>& inputs,
                                                                     const std::string& query) {
  // Whichever of the ranking and the time-out comes first delivers; the other is dropped.
  struct Race {
    std::promise<std::optional<std::vector<std::string>>> promise;
    std::atomic<bool> resumed{false};
  };
  // Shared ownership keeps the promise alive for a ranking that ends after this method has
  // returned; the task also holds its own copies of the inputs and the query.
  auto race = std::make_shared<Race>();
  auto future = race->promise.get_future();
  runDetached([race, transport = transport_, inputs, query] {
    auto names = transport->rankSkills(inputs, query);
    // exchange returns the old value, so only the first side to arrive sees false, and the promise
    // is set at most once.
    if (!race->resumed.exchange(true)) race->promise.set_value(std::move(names));
  });
  // If the time runs out just as the ranking claims the flag, exchange returns true here and get()
  // below waits the short moment until the value is set.
  if (future.wait_for(skillRankTimeout_) != std::future_status::ready && !race->resumed.exchange(true))
    return std::nullopt;
  return future.get();
}

}  // namespace orvel
