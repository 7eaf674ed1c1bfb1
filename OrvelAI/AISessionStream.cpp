/*
 * Reads the events of one reply and turns them into answer text, work steps, sub-agent
 * transcripts, tool runs and interactions. streamTurn() handles events in order and runs a tool
 * call to its end, result delivered, before it reads the next one. Changes to the transcript go
 * through onMain, while the stream pointer, the stop flag and the running tool's stop handle are
 * guarded by replyStreamMutex_, so stopReply() can reach a turn in progress. Partial tool
 * arguments take a side path: they are scanned for a query and shown as a preview after a short
 * delay.
 */
#include "OrvelAI/AIRequestIntegrity.h"
#include "OrvelAI/AISession.h"
#include "OrvelAI/AISessionSupport.h"
#include "OrvelCore/DiagnosticLog.h"
#include "OrvelPlatform/Error.h"

namespace orvel {

using aisession::onMain;

namespace {

std::string eventName(const AIEvent& event) {
  // Indexed by the position of the event's type in its variant, so both orders must agree. A new
  // event type needs a name at the same position, or the lookup gives a wrong name or reads past
  // the end.
  static constexpr const char* names[] = {
      "capability_mode", "message.delta", "reasoning.delta", "plan.delta", "progress.note",
      "tool.arg_delta", "capabilities.accepted", "tool.call", "interaction.required", "interaction.receipt",
      "report.draft", "report.ready", "protocol_error", "message.complete", "error"};
  return names[event.value().index()];
}


AIToolAction::Status actionStatus(const std::string& status) {
  // A status other than these two counts as failed, unknown ones included.
  if (status == "ok") return AIToolAction::Status::completed;
  if (status == "denied") return AIToolAction::Status::denied;
  return AIToolAction::Status::failed;
}

// Argument text of other tools is neither buffered nor scanned.
bool feedsLivePreview(const std::string& tool) {
  return tool == "propose_sql" || tool == "propose_query" || tool == "create_debug_tab";
}

}  // namespace

// Needs the answer turn that beginTurn() inserted at assistantIndex. Returns when the reply is
// complete or an interaction waits for the user, and throws otherwise. The answer's work is
// settled on both ways out.
void AISession::streamTurn(const std::string& threadID, const std::string& text, const std::vector<AIToolSpec>& tools,
                           const std::optional<AICapabilityAdvertisement>& capabilities, const AITurnContext& context,
                           const std::optional<AIInteractionResume>& resume, std::size_t assistantIndex,
                           const Uuid& assistantTurnID) {
  auto& log = DiagnosticLog::shared();
  // Drops a preview left from an earlier stream, so that it cannot appear during this one.
  onMain([&] {
    cancelPendingPropose();
    latestPartialProposal_.reset();
    notify(Field::latestPartialProposal);
  });

  RoundCursor mainCursor;
  std::map<std::string, RoundCursor> subCursors;
  auto* host = capabilityHost();
  // Only a resumed interaction has to be confirmed by a receipt before its events count.
  bool receiptSatisfied = !resume;
  bool completed = false;
  std::optional<std::string> argumentTool;
  std::string argumentBuffer;
  PartialStringScan scan;
  // A prepared report is held back here until the stream ends, because a later event can still
  // show that its text does not match.
  std::optional<std::pair<ActiveInteraction, std::size_t>> preparedReport;
  std::size_t stepIndex = 0, actionIndex = 0;

  auto stream = transport_->postMessage(threadID, text, tools, capabilities, context, dialect_, resume);
  {
    // Storing the pointer and reading the stop flag under one lock leaves no gap: a stop came
    // earlier and is seen here, or comes later and finds the stream to cancel.
    std::lock_guard lock(replyStreamMutex_);
    replyStream_ = &stream;
    // Stop pressed before the stream opened holds for it.
    if (replyStopped_) stream.cancel();
  }
  // Declared after the stream and therefore destroyed before it, also when an exception leaves the
  // method. Without this, stopReply() could cancel a stream that no longer exists.
  struct Forget {
    AISession& session;
    ~Forget() {
      std::lock_guard lock(session.replyStreamMutex_);
      session.replyStream_ = nullptr;
    }
  } forget{*this};
  auto stopped = [this] {
    std::lock_guard lock(replyStreamMutex_);
    return replyStopped_;
  };
  log.startSection("turn start thread=" + threadID + " resume=" + (resume ? "true" : "false") + " action=" +
                   (resume ? std::string(AIInteractionResume::rawValue(resume->action)) : std::string("-")));

  // A failure to delete becomes an error key instead of an exception, so that the error its
  // callers throw right afterwards is the one that gets out.
  auto deletePending = [&](const std::string& id) {
    try {
      store_->deletePendingAIInteraction(id);
    } catch (...) {
      onMain([&] {
        assign(controlDeliveryErrorKey_, std::optional<std::string>(aisession::restoreFailedText),
               Field::controlDeliveryErrorLocalizationKey);
      });
    }
  };

  bool reached = false;
  try {
    while (auto item = stream.next()) {
      const AIStreamEvent& streamEvent = *item;
      const AIEvent& event = streamEvent.event;
      log.tick("consumer: " + eventName(event));
      // The service answers: the message reached it, and its answer is on the way.
      if (!reached) {
        reached = true;
        onMain([&] {
          auto* user = userTurnOf(assistantIndex, assistantTurnID);
          // Only a message still marked as sending moves on; another delivery state is left alone.
          if (!user || user->delivery != AITurn::Delivery::sending) return;
          user->delivery = AITurn::Delivery::answering;
          notify(Field::transcript);
        });
      }
      // An event without a thread ID belongs to the main thread. Other IDs are sub-agents, whose
      // output goes to their own transcripts.
      const std::string eventThread = streamEvent.threadID.value_or(threadID);
      const bool isMain = eventThread == threadID;

      // Until the receipt arrives, capability mode events are the only others accepted. The
      // receipt must match the resume in thread, request ID and digest; anything else ends the
      // turn with an error. resume can be dereferenced here, because the flag starts out false
      // only when it is set.
      if (!receiptSatisfied) {
        if (auto mode = event.as<AIEvent::CapabilityMode>()) {
          if (isMain && host) host->setTransportMode(mode->mode);
          continue;
        }
        auto receipt = event.as<AIEvent::InteractionReceipt>();
        if (isMain && receipt && receipt->receipt.threadID == threadID &&
            receipt->receipt.clientRequestID == resume->clientRequestID &&
            receipt->receipt.requestDigest == resume->requestDigest) {
          receiptSatisfied = true;
          continue;
        }
        throw AITransportError::protocolViolation("interaction_receipt_required");
      }
      // Further receipts in a resumed turn are skipped; in an ordinary turn a receipt is a
      // protocol violation.
      if (event.is<AIEvent::InteractionReceipt>()) {
        if (!resume) throw AITransportError::protocolViolation("unexpected_interaction_receipt");
        continue;
      }

      if (auto mode = event.as<AIEvent::CapabilityMode>()) {
        if (isMain && host) host->setTransportMode(mode->mode);
      } else if (auto delta = event.as<AIEvent::Delta>()) {
        const auto& piece = delta->delta;
        onMain([&] {
          if (!isMain) {
            // Every sub-agent has its own cursor. Its text from a new round replaces that of the
            // round before, whereas the main thread closes its open step.
            const bool replace = subCursors[eventThread].startsNewRound(piece.round, piece.segmentID);
            appendSub(eventThread, piece.text, assistantTurnID, replace);
            return;
          }
          auto* turn = turnAt(assistantIndex);
          if (!turn) return;
          const auto now = now_();
          if (mainCursor.startsNewRound(piece.round, piece.segmentID)) turn->work.closeOpenStep(now);
          const auto& steps = turn->work.steps();
          // Before the first tool call, text counts as the answer. Afterwards it does so only
          // while the last step is open and already has narration; otherwise it goes to the work
          // as provisional text.
          if (!turn->work.hadToolCall() ||
              (!steps.empty() && steps.back().phase == AIWorkStep::Phase::open && !steps.back().narration.empty()))
            turn->text += piece.text;
          else
            turn->work.appendProvisionalText(piece.text, now);
          notify(Field::transcript);
        });
        log.tick("consumer: delta.handled");
      } else if (event.is<AIEvent::Reasoning>()) {
        if (isMain)
          onMain([&] {
            // Just the first reasoning event is noted, and only its time; the content is not kept.
            if (auto* turn = turnAt(assistantIndex); turn && !turn->work.hadReasoning()) {
              turn->work.noteReasoning(now_());
              notify(Field::transcript);
            }
          });
      } else if (auto plan = event.as<AIEvent::Plan>()) {
        // A sub-agent has no separate plan: the text is added to its transcript without replacing
        // anything.
        onMain([&] {
          if (!isMain) {
            appendSub(eventThread, plan->text, assistantTurnID, false);
          } else if (auto* turn = turnAt(assistantIndex)) {
            turn->plan += plan->text;
            notify(Field::transcript);
          }
        });
      } else if (auto note = event.as<AIEvent::ProgressNote>()) {
        if (isMain)
          onMain([&] {
            if (auto* turn = turnAt(assistantIndex)) {
              turn->work.note(note->text, now_());
              notify(Field::transcript);
            }
          });
      } else if (auto argDelta = event.as<AIEvent::ToolArgDelta>()) {
        if (!isMain) continue;
        // Another tool name means other arguments, so buffer and scan start over. Two calls of the
        // same tool in a row are kept apart by the tool call event, which resets argumentTool.
        if (!argumentTool || *argumentTool != argDelta->name) {
          argumentTool = argDelta->name;
          argumentBuffer.clear();
          scan = PartialStringScan{};
        }
        if (!feedsLivePreview(argDelta->name)) continue;
        argumentBuffer += argDelta->argDelta;
        if (auto value = scanPartialStringValue({"query", "sql"}, argumentBuffer, scan)) {
          onMain([&] {
            latestPartialProposal_ = PartialProposal{argDelta->name, *value};
            notify(Field::latestPartialProposal);
            // A timer already running picks up the newest value when it fires, so no second one is
            // needed.
            if (!pendingProposeTask_) scheduleProposePreview();
          });
        }
      } else if (auto accepted = event.as<AIEvent::CapabilitiesAccepted>()) {
        if (isMain && host) host->accept(accepted->acceptance);
      } else if (auto toolCall = event.as<AIEvent::ToolCall>()) {
        const AIToolCall& call = toolCall->call;
        argumentTool.reset();
        argumentBuffer.clear();
        // Gives the number of tool calls so far, or -1 for a call that cannot be answered. Counts
        // do not go below 0, so the two cannot be confused.
        const std::int64_t round = onMain([&]() -> std::int64_t {
          cancelPendingPropose();
          // The last partial value is sent out before the tool runs; with its timer cancelled
          // above, it would otherwise be lost.
          if (latestPartialProposal_) {
            auto proposal = *latestPartialProposal_;
            latestPartialProposal_.reset();
            notify(Field::latestPartialProposal);
            dispatchPropose(proposal);
          }
          if (!isMain) {
            subCursors[eventThread].legacyBoundaryPending = true;
            noteSubTool(eventThread, call.name, assistantTurnID);
          } else {
            mainCursor.legacyBoundaryPending = true;
            if (auto* turn = turnAt(assistantIndex)) {
              // Read before toolCallStarted(), which records this call.
              const bool hadToolCall = turn->work.hadToolCall();
              auto payload = actionPayload(call.name, call.args);
              auto inputs = actionInputs(call.args, payload ? std::optional<std::string>(payload->key) : std::nullopt);
              std::tie(stepIndex, actionIndex) = turn->work.toolCallStarted(
                  call.name, std::move(inputs), payload ? std::optional<std::string>(payload->value) : std::nullopt,
                  now_());
              // Text written before the first call turns out to be narration, not the answer. "Let
              // me look." followed by a call moves to the step, unless that has narration already,
              // and the answer starts empty again.
              if (!hadToolCall && !turn->text.empty()) {
                if (turn->work.steps()[stepIndex].narration.empty())
                  turn->work.setFallbackNarration(turn->text, stepIndex);
                turn->text.clear();
              }
              notify(Field::transcript);
            }
          }
          // Delivering the result needs both values. The call is recorded in the transcript first,
          // and the error is thrown outside onMain.
          if (!call.dispatchNonce || !call.capabilitySetDigest) return -1;
          assign(runningTool_, std::optional<std::string>(call.name), Field::runningTool);
          auto* turn = turnAt(assistantIndex);
          return turn ? turn->work.toolCallCount() : 0;
        });
        if (round < 0) throw SessionInteractionError(SessionInteractionError::Kind::invalidPayload);
        log.event("tool begin", "name=" + call.name + " round=" + std::to_string(round));
        // Shared with the host while the tool runs. The current stop flag is copied in under the
        // lock, so a stop pressed before this point reaches the tool too.
        auto toolStop = std::make_shared<AIToolStop>();
        {
          std::lock_guard lock(replyStreamMutex_);
          runningToolStop_ = toolStop;
          toolStop->requested = replyStopped_;
        }
        // Only a capability host receives the stop handle; a plain executor is given just the
        // call.
        const ToolOutcome outcome = host ? host->executeStoppable(call, toolStop) : executor_->execute(call);
        {
          std::lock_guard lock(replyStreamMutex_);
          runningToolStop_.reset();
        }
        log.event("tool end", "name=" + call.name + " status=" + outcome.status);
        onMain([&] {
          assign(runningTool_, std::optional<std::string>(), Field::runningTool);
          assign(stopWaitsForTool_, false, Field::runningTool);
          // The step indexes belong to the main thread's work, so a sub-agent's call must not
          // finish a step with them.
          if (!isMain) return;
          if (auto* turn = turnAt(assistantIndex)) {
            turn->work.toolCallFinished(stepIndex, actionIndex, actionStatus(outcome.status),
                                        actionOutputs(outcome.resultJSON));
            notify(Field::transcript);
          }
        });
        if (isMain) {
          if (auto ref = recordArtifactRef(outcome, assistantIndex))
            onMain([&] {
              if (auto* turn = turnAt(assistantIndex)) {
                turn->work.attachArtifact(*ref, stepIndex);
                notify(Field::transcript);
              }
            });
        }
        // Stopped while the call ran: the turn ends here, its result goes nowhere.
        if (stopped()) throw AITransportError::protocolViolation(replyStoppedText);
        log.event("deliver result begin", "call=" + call.id);
        try {
          transport_->postToolResult(threadID, call.id, *call.dispatchNonce, *call.capabilitySetDigest, outcome.status,
                                     outcome.resultJSON);
        } catch (...) {
          // A service that answers HTTP 500 says plainly that it did not take the result: no
          // doubt about its delivery, the failure is told as it is.
          const auto error = std::current_exception();
          // When it is unclear whether the service took the result, a distinct error is raised, so
          // that this case can be told from a plain failure. Other errors pass through unchanged.
          if (isAmbiguousOneShotDeliveryError(error) && !isPlainServiceFailure(error))
            throw AITransportError::toolResultDeliveryAmbiguous();
          throw;
        }
        log.event("deliver result end", "call=" + call.id);
      } else if (auto required = event.as<AIEvent::InteractionRequired>()) {
        const AIInteraction& interaction = required->interaction;
        if (interaction.threadID != threadID) throw SessionInteractionError(SessionInteractionError::Kind::invalidPayload);
        // The order matters: preparing comes first, so an interaction it rejects with an exception
        // leaves no stored record, and the record is written before anything is shown to the user.
        auto prepared = onMain([&] { return prepareInteraction(interaction, threadID); });
        persistPendingInteraction(interaction, threadID);
        if (host) {
          try {
            host->finishTurn();
          } catch (...) {
            // The interaction will not be shown after this failure, so its stored record is
            // removed before the error goes on.
            deletePending(interaction.id);
            throw;
          }
        }
        // A report waits for the end of the stream, since the draft event may still follow. Other
        // interactions are published at once and end the turn here, with the rest of the stream
        // unread.
        if (interaction.kind == AIInteraction::Kind::reportDraftReady) {
          preparedReport = std::make_pair(std::move(prepared), assistantIndex);
          continue;
        }
        onMain([&] {
          publishInteraction(prepared, assistantIndex);
          settleWork(assistantIndex, assistantTurnID);
        });
        return;
      } else if (auto draft = event.as<AIEvent::ReportDraft>()) {
        if (!isMain || !preparedReport) continue;
        auto* report = std::get_if<PendingReport>(&preparedReport->first.payload);
        // The description prepared here has to be the text the service computed its digest from.
        // On a mismatch the stored record goes too, so the report cannot come back.
        if (report && AIRequestIntegrity::contentDigest(report->description) != draft->preview.draftDigest) {
          deletePending(report->id);
          throw AITransportError::protocolViolation("report_draft_digest_mismatch");
        }
      } else if (auto ready = event.as<AIEvent::ReportReady>()) {
        if (isMain)
          onMain([&] {
            assign(lastReportReadyGrant_, std::optional<AIReportReadyGrant>(ready->grant), Field::lastReportReadyGrant);
          });
      } else if (auto protocolError = event.as<AIEvent::ProtocolError>()) {
        throw AITransportError::protocolViolation(protocolError->code);
      } else if (auto complete = event.as<AIEvent::Complete>()) {
        // Completion of a sub-agent neither completes the reply nor adds to the token total.
        completed = completed || isMain;
        if (isMain)
          onMain([&] {
            assign(totalTokens_, totalTokens_ + complete->totalTokens, Field::totalTokens);
            settleWork(assistantIndex, assistantTurnID);
          });
      } else if (auto error = event.as<AIEvent::Error>()) {
        // An error event does not end the loop; reading goes on until the stream closes. The code
        // stands in when there is no message.
        if (isMain)
          onMain([&] {
            assign(lastError_, std::optional<std::string>(error->message.empty() ? error->code : error->message),
                   Field::lastError);
          });
      }
    }

    log.event("turn end (stream EOF)", "thread=" + threadID);
    log.flush();
    // Checked before the stop flag, so a report that was fully prepared is still shown after a
    // stop.
    if (preparedReport) {
      onMain([&] {
        publishInteraction(preparedReport->first, preparedReport->second);
        settleWork(assistantIndex, assistantTurnID);
      });
      return;
    }
    if (stopped()) throw AITransportError::protocolViolation(replyStoppedText);
    if (!receiptSatisfied) throw AITransportError::protocolViolation("interaction_receipt_required");
    // A reply that ended without its completion and left nothing readable did not answer.
    const bool unread = !completed && onMain([&] {
      const auto* turn = turnAt(assistantIndex);
      // Plan text, a work step, a tool call, an open interaction or a recorded error all count as
      // an outcome the user can see. The ID check keeps a different turn at this index from being
      // judged.
      return turn && turn->id == assistantTurnID && turn->text.empty() && turn->plan.empty() &&
             turn->work.steps().empty() && !turn->work.hadToolCall() && !activeInteraction_ && !lastError_;
    });
    if (unread) throw AITransportError::protocolViolation(unreadableReplyCode);
    // Inside the try block, so a failure here also goes through the cleanup below.
    if (host) host->finishTurn();
    onMain([&] { settleWork(assistantIndex, assistantTurnID); });
  } catch (...) {
    auto error = std::current_exception();
    log.event("turn end (threw)", "thread=" + threadID + " error=" + errorDescription(error));
    log.flush();
    // Releases the host's turn before the error goes on.
    if (host) host->abandonTurn();
    onMain([&] { settleWork(assistantIndex, assistantTurnID); });
    // Once the receipt was seen, the service has the user's decision, and a later failure leaves
    // open what came of it. That is reported as ambiguous; an error before the receipt goes on
    // unchanged.
    if (resume && receiptSatisfied) throw AITransportError::interactionResumeAmbiguous();
    throw;
  }
}

void AISession::stopReply() {
  // While the turn runs, also before its stream opens or between two of its streams: the
  // stop holds until the turn ends.
  if (!isStreaming_) return;
  bool waitsForTool = false;
  {
    std::lock_guard lock(replyStreamMutex_);
    // All three steps share one lock, so the stop reaches whatever exists now, and the flag covers
    // what opens later: streamTurn() checks it when it registers a stream or a tool.
    replyStopped_ = true;
    if (replyStream_) replyStream_->cancel();
    if (runningToolStop_) {
      runningToolStop_->requested = true;
      waitsForTool = runningToolStop_->runsToEnd;
    }
  }
  // Done after the lock is released, so observers are not notified while the mutex is held. It
  // applies only to a tool that runs to its end despite the stop.
  if (waitsForTool) assign(stopWaitsForTool_, true, Field::runningTool);
}

void AISession::forgetStop() {
  std::lock_guard lock(replyStreamMutex_);
  replyStopped_ = false;
}

// The first text from a sub-agent creates its transcript and ties it to the answer that started
// it. With replace the earlier text is dropped, otherwise the new piece is added to it.
void AISession::appendSub(const std::string& id, const std::string& text, const Uuid& parentTurnID, bool replace) {
  auto it = subThreads_.find(id);
  if (it == subThreads_.end()) {
    it = subThreads_.emplace(id, SubAgentTranscript{id, parentTurnID, {}, {}}).first;
    subThreadIDsByParentTurn_[parentTurnID].push_back(id);
    notify(Field::subThreadIDsByParentTurn);
  }
  if (replace)
    it->second.text = text;
  else
    it->second.text += text;
  notify(Field::subThreads);
}

void AISession::noteSubTool(const std::string& id, const std::string& toolName, const Uuid& parentTurnID) {
  auto it = subThreads_.find(id);
  if (it == subThreads_.end()) {
    subThreadIDsByParentTurn_[parentTurnID].push_back(id);
    notify(Field::subThreadIDsByParentTurn);
    it = subThreads_.emplace(id, SubAgentTranscript{id, parentTurnID, {}, {}}).first;
  }
  // One entry per call, so a tool used twice is listed twice.
  it->second.tools.push_back(toolName);
  notify(Field::subThreads);
}

// A capability host is also told which tool the text is for; a plain executor gets only the SQL.
// With neither, the proposal is dropped.
void AISession::dispatchPropose(const PartialProposal& proposal) {
  if (auto* host = capabilityHost())
    host->streamPropose(proposal.sql, proposal.name);
  else if (executor_)
    executor_->streamPropose(proposal.sql);
}

void AISession::cancelPendingPropose() {
  // Observers hear of a cancellation only when a task was waiting.
  if (!pendingProposeTask_) return;
  pendingProposeTask_->cancel();
  pendingProposeTask_.reset();
  notify(Field::pendingProposeTask);
}

void AISession::scheduleProposePreview() {
  // One preview per 100 ms with the newest value; the tool call itself flushes a waiting one.
  std::weak_ptr<AISession> weak = weak_from_this();
  // Values arriving at 0, 30 and 80 ms give one preview at about 100 ms, with the value from 80
  // ms.
  pendingProposeTask_ = MainActor::postDelayed(std::chrono::milliseconds(100), [weak] {
    auto session = weak.lock();
    if (!session) return;
    // Cleared before dispatching, so that the next partial value can schedule a new preview.
    session->pendingProposeTask_.reset();
    session->notify(Field::pendingProposeTask);
    if (session->latestPartialProposal_) {
      auto proposal = *session->latestPartialProposal_;
      session->latestPartialProposal_.reset();
      session->notify(Field::latestPartialProposal);
      session->dispatchPropose(proposal);
    }
  });
  notify(Field::pendingProposeTask);
}

// Reads a string value out of JSON that is still arriving and returns all of it so far, not just
// the new part. The buffer '{"sql":"SEL' gives "SEL"; after 'ECT 1"' is added, the call gives
// "SELECT 1" and sets finished. The state holds an offset into the text, so the same buffer must
// be passed again and may only grow at its end.
std::optional<std::string> AISession::scanPartialStringValue(const std::vector<std::string>& keys,
                                                             const std::string& text, PartialStringScan& state) {
  if (state.finished) return std::nullopt;
  if (state.searching) {
    bool found = false;
    // Keys are tried in the given order, so "query" wins over "sql" when both are present,
    // wherever they stand in the text.
    for (const auto& key : keys) {
      const std::string needle = "\"" + key + "\":";
      auto at = text.find(needle);
      if (at == std::string::npos) continue;
      auto pos = at + needle.size();
      while (pos < text.size() && text[pos] == ' ') ++pos;
      // If the opening quote has not arrived yet, the search is repeated from the beginning on the
      // next call.
      if (pos < text.size() && text[pos] == '"') {
        state.position = pos + 1;
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  const auto before = state.value.size();
  auto pos = state.position;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    // The flag is part of the state, so a backslash at the end of one piece still applies to the
    // first character of the next.
    if (state.escaping) {
      // n, t and r become control characters; another character stands for itself, which turns an
      // escaped quote into a quote without ending the value.
      state.value += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
      state.escaping = false;
    } else if (c == '\\') {
      state.escaping = true;
    } else if (c == '"') {
      state.finished = true;
      ++pos;
      break;
    } else {
      state.value += c;
    }
  }
  state.position = pos;
  state.searching = false;
  // No new characters means no result, which spares the caller a preview of the same text.
  if (state.value.size() > before) return state.value;
  return std::nullopt;
}

}  // namespace orvel
