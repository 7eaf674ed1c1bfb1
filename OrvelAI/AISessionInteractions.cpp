/*
 * Carries a question or report draft from the assistant until the user has answered it. An
 * AIInteraction is checked by prepareInteraction, saved by persistPendingInteraction, shown by
 * publishInteraction, and rebuilt after a reload by restorePendingInteraction. An answer claims
 * the active interaction, goes out through resumeInteraction or resumeLocalInteraction depending
 * on its origin, and ends in finishResolution or failResolution. activeInteraction_ and its
 * isResolving flag are the shared state that lets one reply run at a time. The sending paths
 * change that state inside onMain blocks and do their streaming between them.
 */
#include <nlohmann/json.hpp>

#include "OrvelAI/AIRequestIntegrity.h"
#include "OrvelAI/AISession.h"
#include "OrvelAI/AISessionSupport.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

using aisession::onMain;
using aisession::trimmedText;
using IErr = AISession::SessionInteractionError;

namespace {

// Both limits are compared with std::string::size(), so they count bytes and not characters. A
// question of exactly 8192 bytes passes and one of 8193 is refused.
constexpr std::size_t maxQuestionBytes = 8192;
constexpr std::size_t maxReportDraftBytes = 32768;

// This list is saved with the record and compared again on restore, order included. Changing an
// entry or its place makes records stored with the older list fail to restore.
const std::vector<std::string>& clarificationActions() {
  static const std::vector<std::string> actions{"answered", "declined", "cancelled"};
  return actions;
}
const std::vector<std::string>& reportActions() {
  static const std::vector<std::string> actions{"accepted", "declined", "cancelled"};
  return actions;
}

// Builds the args that restorePendingInteraction later hands back to AIEvent::decode, so the keys
// have to stay those the decoder reads. Choices are left out when empty and allow_free_text when
// true; a plain open question is saved with just its question and reason.
nlohmann::json interactionArgs(const AIInteraction& interaction) {
  auto args = nlohmann::json::object();
  if (interaction.kind == AIInteraction::Kind::clarifyRequest) {
    args["question"] = interaction.question.value_or("");
    args["reason"] = interaction.reason.value_or("");
    if (!interaction.choices.empty()) args["choices"] = interaction.choices;
    if (!interaction.allowFreeText) args["allow_free_text"] = false;
  } else {
    args["draft"] = interaction.draft.value_or("");
    if (interaction.category) args["category"] = *interaction.category;
    if (interaction.severity) args["severity"] = *interaction.severity;
    args["unknowns"] = interaction.unknowns;
  }
  return args;
}

}  // namespace

// Checks an interaction and builds its active form without changing the session. Every refusal is
// an exception, so a caller can run this before it saves or shows anything.
AISession::ActiveInteraction AISession::prepareInteraction(const AIInteraction& interaction,
                                                           const std::string& threadID) const {
  // The current interaction may be replaced only while it is being resolved in the same thread.
  // That lets a resumed turn raise its next question while the answered one is still held. An idle
  // question, or one that belongs to another thread, is a conflict.
  if (activeInteraction_ && (!activeInteraction_->isResolving || activeInteraction_->threadID != threadID))
    throw IErr(IErr::Kind::conflictingInteraction);
  // The expiry second itself counts as expired: with expiresAtUnix at 1000, a clock of 999 passes
  // and 1000 throws.
  if (nowUnix() >= interaction.expiresAtUnix) throw IErr(IErr::Kind::interactionExpired);
  if (interaction.kind == AIInteraction::Kind::reportDraftReady) {
    if (!interaction.draft || aitext::isBlank(*interaction.draft) || interaction.draft->size() > maxReportDraftBytes)
      throw IErr(IErr::Kind::invalidPayload);
    // The whole interaction is kept as the origin because its resume token and expiry are needed
    // again when the user answers.
    return ActiveInteraction{threadID,
                             PendingReport{interaction.id, *interaction.draft, interaction.category, interaction.severity, true},
                             interaction, false};
  }
  if (!interaction.question || aitext::isBlank(*interaction.question) || interaction.question->size() > maxQuestionBytes)
    throw IErr(IErr::Kind::invalidPayload);
  PendingClarification question{interaction.id,          *interaction.question,   interaction.reason,
                                interaction.choices,     interaction.allowFreeText, interaction.origin,
                                interaction.originThreadID, interaction.originPath};
  return ActiveInteraction{threadID, std::move(question), interaction, false};
}

// Writes the record from which restorePendingInteraction can bring the interaction back. A thread
// ID that does not parse is refused, and a store failure also reaches the caller, since nothing is
// caught here.
void AISession::persistPendingInteraction(const AIInteraction& interaction, const std::string& threadID) {
  auto uuid = Uuid::parse(threadID);
  if (!uuid) throw IErr(IErr::Kind::invalidPayload);
  const auto args = interactionArgs(interaction).dump();
  const auto allowed = nlohmann::json(interaction.kind == AIInteraction::Kind::clarifyRequest ? clarificationActions()
                                                                                               : reportActions())
                           .dump();
  if (!unicode::isValidUTF8(args) || !unicode::isValidUTF8(allowed)) throw IErr(IErr::Kind::invalidPayload);
  AIPendingInteractionRecord record;
  record.id = interaction.id;
  record.threadID = *uuid;
  record.kind = std::string(AIInteraction::rawValue(interaction.kind));
  record.argsJSON = args;
  record.resumeToken = interaction.resumeToken;
  record.origin = std::string(AIInteraction::rawValue(interaction.origin));
  record.originThreadID = interaction.originThreadID;
  record.originPath = interaction.originPath;
  record.parentThreadID = interaction.parentThreadID;
  record.expiresAtUnix = interaction.expiresAtUnix;
  record.registryVersion = interaction.registryVersion;
  record.toolVersion = interaction.toolVersion;
  record.schemaVersion = interaction.schemaVersion;
  record.allowedActionsJSON = allowed;
  record.createdAt = now_();
  store_->savePendingAIInteraction(record);
}

void AISession::publishInteraction(const ActiveInteraction& active, std::size_t assistantIndex) {
  // A context summary made for an earlier report must not be offered, or confirmed, with this one.
  if (std::holds_alternative<PendingReport>(active.payload)) clearReportContextReview();
  if (auto* question = std::get_if<PendingClarification>(&active.payload)) {
    if (auto* turn = turnAt(assistantIndex)) {
      // The question has to be readable in the transcript exactly once. An empty reply becomes the
      // question; "Let me check." gains a blank line and "Which file?"; a reply that already
      // contains "Which file?" is left as it is.
      const auto shown = trimmedText(turn->text);
      if (shown.empty())
        turn->text = question->question;
      else if (shown.find(question->question) == std::string::npos)
        turn->text += "\n\n" + question->question;
      notify(Field::transcript);
    }
  }
  setActiveInteraction(active);
}

// Turns the stored record back into an interaction.required event and runs it through the decoder
// and prepareInteraction, so a restored interaction meets the same size and expiry rules. An
// interaction that is already active wins, and a failed read counts as no record.
void AISession::restorePendingInteraction(const std::string& threadID) {
  if (activeInteraction_) return;
  auto uuid = Uuid::parse(threadID);
  if (!uuid) return;
  std::optional<AIPendingInteractionRecord> record;
  try {
    record = store_->pendingAIInteraction(*uuid);
  } catch (...) {
    return;
  }
  if (!record) return;
  // Gives the record up: it is deleted so that it is not offered again, and the reason is shown. A
  // failed delete is swallowed because the message matters more to the user.
  auto drop = [&](std::string_view text) {
    try {
      store_->deletePendingAIInteraction(record->id);
    } catch (...) {
    }
    assign(controlDeliveryErrorKey_, std::optional<std::string>(text), Field::controlDeliveryErrorLocalizationKey);
  };
  if (nowUnix() >= record->expiresAtUnix) return drop(aisession::expiredText);
  // resumeInteraction marks the record before it sends, so a state other than pending means a
  // reply may already have gone out. Offering the question again could deliver a second answer.
  if (record->state != "pending") return drop(aisession::responseMayHaveArrivedText);
  try {
    auto allowed = nlohmann::json::parse(record->allowedActionsJSON);
    const auto& expected = record->kind == "clarify_request" ? clarificationActions() : reportActions();
    // Kinds other than clarify_request are held against the report actions. The comparison is
    // exact, so a list with the same entries in another order is dropped too.
    if (!allowed.is_array() || allowed.get<std::vector<std::string>>() != expected) return drop(aisession::restoreFailedText);
    // The arguments were stored as text and are parsed here; passed on unparsed, they would sit in
    // the event as one JSON string instead of an object.
    nlohmann::json body{{"call_id", record->id},
                        {"kind", record->kind},
                        {"args", nlohmann::json::parse(record->argsJSON)},
                        {"resume_token", record->resumeToken},
                        {"origin", record->origin},
                        {"origin_thread_id", record->originThreadID},
                        {"origin_path", record->originPath},
                        {"parent_thread_id", record->parentThreadID},
                        {"expires_at_unix", record->expiresAtUnix},
                        {"registry_version", record->registryVersion},
                        {"tool_version", record->toolVersion},
                        {"schema_version", record->schemaVersion},
                        {"thread_id", threadID}};
    auto event = AIEvent::decode("interaction.required", body.dump());
    auto required = event ? event->as<AIEvent::InteractionRequired>() : nullptr;
    if (!required) return drop(aisession::restoreFailedText);
    // prepareInteraction can still throw, for example when the expiry second arrives after the
    // check above. The catch then drops the record like other damaged ones.
    setActiveInteraction(prepareInteraction(required->interaction, threadID));
  } catch (...) {
    drop(aisession::restoreFailedText);
  }
}

std::optional<AISession::PendingClarification> AISession::pendingClarification() const {
  if (!activeInteraction_) return std::nullopt;
  if (auto* question = std::get_if<PendingClarification>(&activeInteraction_->payload)) return *question;
  return std::nullopt;
}

// A typed report draft waiting for confirmation counts as pending too, even though it is not held
// in activeInteraction_.
bool AISession::isInteractionPending() const { return activeInteraction_.has_value() || pendingReportDraft_.has_value(); }

bool AISession::isInteractionResolving() const { return activeInteraction_ && activeInteraction_->isResolving; }

// Claims the active question for one reply. The checks and the setting of isResolving belong in
// one onMain block, or two answers could both get through; the second caller receives nullopt. The
// returned copy stays usable after activeInteraction_ has moved on.
std::optional<AISession::ActiveInteraction> AISession::beginResolvingClarification() {
  if (!activeInteraction_ || activeInteraction_->isResolving) return std::nullopt;
  if (!threadID_ || *threadID_ != activeInteraction_->threadID) return std::nullopt;
  if (!std::holds_alternative<PendingClarification>(activeInteraction_->payload)) return std::nullopt;
  // This comes after the other checks because it clears activeInteraction_ when the time is up,
  // and nothing below may then dereference it.
  if (expireInteractionIfNeeded(*activeInteraction_)) return std::nullopt;
  activeInteraction_->isResolving = true;
  notify(Field::activeInteraction);
  assign(lastError_, std::optional<std::string>(), Field::lastError);
  return activeInteraction_;
}

// Claims the question, turns the resolution into an action with two texts, sends it and passes the
// outcome to finishResolution or failResolution. protocolText is what the model gets and
// displayText is what the transcript shows. For a decline or cancel, protocolText stays empty and
// the given text is only displayed.
void AISession::resolveClarification(const ClarificationResolution& resolution) {
  auto active = onMain([&] { return beginResolvingClarification(); });
  if (!active) return;
  const auto& question = std::get<PendingClarification>(active->payload);
  AIInteractionResume::Action action = AIInteractionResume::Action::answered;
  std::string protocolText, displayText;
  switch (resolution.kind) {
    case ClarificationResolution::Kind::answer:
      protocolText = displayText = trimmedText(resolution.text);
      if (protocolText.empty()) {
        // The question is already claimed at this point, so returning alone would leave it
        // resolving for good. failResolution releases it and reports the error.
        onMain([&] { failResolution(question.id, std::make_exception_ptr(IErr(IErr::Kind::invalidPayload))); });
        return;
      }
      break;
    case ClarificationResolution::Kind::decline:
      action = AIInteractionResume::Action::declined;
      displayText = resolution.text;
      break;
    case ClarificationResolution::Kind::cancel:
      action = AIInteractionResume::Action::cancelled;
      displayText = resolution.text;
      break;
  }
  try {
    // A local question carries its provider in the origin. Otherwise the origin must hold the
    // AIInteraction, whose resume token the service reply needs.
    if (auto* local = std::get_if<LocalOrigin>(&active->origin)) {
      resumeLocalInteraction(active->threadID, local->provider, action, protocolText, displayText);
    } else {
      const auto& interaction = std::get<AIInteraction>(active->origin);
      resumeInteraction(interaction.threadID, question.id, interaction.resumeToken, action, protocolText, displayText,
                        std::nullopt);
    }
    onMain([&] { finishResolution(question.id); });
  } catch (...) {
    auto error = std::current_exception();
    onMain([&] { failResolution(question.id, error); });
  }
}

// Sends one reply to a stored interaction and streams what follows into the transcript. The turns
// are added first, then the record is marked, the stream runs, and the result is stored. On
// failure the turns are removed, the record is either deleted or reset, and an exception goes to
// the caller, who must already have claimed the interaction.
void AISession::resumeInteraction(const std::string& threadID, const std::string& interactionID, const std::string& token,
                                  AIInteractionResume::Action action, const std::string& protocolText,
                                  const std::optional<std::string>& displayText,
                                  const std::optional<AIReportConfirmation>& report) {
  struct Start {
    std::size_t mark = 0;
    std::size_t assistant = 0;
    Uuid assistantID;
  };
  auto start = onMain([&] {
    // The checks throw before anything has changed, so a refusal leaves the transcript as it was.
    // isStreaming_ is set in this same block, which keeps another turn from starting in between.
    if (isStreaming_) throw IErr(IErr::Kind::conflictingInteraction);
    if (!threadID_ || *threadID_ != threadID) throw IErr(IErr::Kind::threadChanged);
    assign(lastError_, std::optional<std::string>(), Field::lastError);
    assign(controlDeliveryErrorKey_, std::optional<std::string>(), Field::controlDeliveryErrorLocalizationKey);
    // Clearing the old grant means that one found after this reply arrived during it;
    // resolveReport relies on that.
    assign(lastReportReadyGrant_, std::optional<AIReportReadyGrant>(), Field::lastReportReadyGrant);
    // mark is the transcript length before the new turns. With 4 turns and a display text, mark is
    // 4, the user turn is 4 and the assistant turn 5; without a text the assistant turn is 4. The
    // later test of assistant against mark depends on this.
    Start s{transcript_.size(), 0, {}};
    if (displayText && !aitext::isBlank(*displayText)) appendUserTurn(*displayText);
    AITurn reply;
    reply.role = AITurn::Role::assistant;
    transcript_.push_back(std::move(reply));
    notify(Field::transcript);
    s.assistant = transcript_.size() - 1;
    s.assistantID = transcript_.back().id;
    forgetStop();
    assign(isStreaming_, true, Field::isStreaming);
    return s;
  });
  const std::string actionName(AIInteractionResume::rawValue(action));
  const std::string marker(aisession::interactionMarker);
  auto deleteRecord = [&] {
    try {
      store_->deletePendingAIInteraction(interactionID);
    } catch (...) {
      onMain([&] {
        assign(controlDeliveryErrorKey_, std::optional<std::string>(aisession::restoreFailedText),
               Field::controlDeliveryErrorLocalizationKey);
      });
    }
  };
  auto endStreaming = [&] {
    onMain([&] {
      assign(isStreaming_, false, Field::isStreaming);
      assign(runningTool_, std::optional<std::string>(), Field::runningTool);
    });
  };
  std::optional<PendingSummaryFold> fold;
  try {
    const auto tools = resolveTools(protocolText);
    std::optional<AICapabilityAdvertisement> capabilities;
    if (auto* host = capabilityHost()) capabilities = host->beginTurn(tools);
    auto [context, builtFold] = buildContext(threadID);
    fold = std::move(builtFold);
    const auto contextDigest = AIRequestIntegrity::digest(AIRequestIntegrity::contextObject(context));
    // The digest covers the action, context, text, thread and token together. nlohmann::json sorts
    // object keys, so the order in which they are listed here does not affect the result.
    std::string requestDigest = AIRequestIntegrity::digest(nlohmann::json{{"action", actionName},
                                                                          {"context_digest", contextDigest},
                                                                          {"text", protocolText},
                                                                          {"thread_id", threadID},
                                                                          {"token", token}});
    std::string clientRequestID = Uuid::random().string();
    std::optional<AIPendingInteractionRecord> stored;
    try {
      if (auto uuid = Uuid::parse(threadID)) stored = store_->pendingAIInteraction(*uuid);
    } catch (...) {
    }
    // The old ID and digest are reused only for the same interaction, action and text. If "yes"
    // failed and the user now answers "no", the new ID and digest are kept, because it is a
    // different reply. A failed read above also leads to the new values.
    if (stored && stored->id == interactionID && stored->state == "pending" && stored->selectedAction == actionName &&
        stored->responseText == protocolText && stored->clientRequestID && stored->requestDigest) {
      // The same reply sent again: the service must be able to recognise the repeat.
      clientRequestID = *stored->clientRequestID;
      requestDigest = *stored->requestDigest;
    }
    AIInteractionResume resume{token, action, clientRequestID, requestDigest, report};
    // Marking comes before sending, so a restore can tell a reply that was under way from one that
    // was never tried. If the store does not accept the mark, nothing is sent.
    if (!store_->markPendingAIInteractionResolving(interactionID, actionName, protocolText, clientRequestID,
                                                   requestDigest))
      throw IErr(IErr::Kind::invalidPayload);
    streamTurn(threadID, protocolText, tools, capabilities, context, resume, start.assistant, start.assistantID);
  } catch (...) {
    auto error = std::current_exception();
    // Cuts the transcript back to its length before the reply: with mark at 4, everything from
    // index 4 goes, including a partly streamed answer.
    onMain([&] {
      if (transcript_.size() > start.mark) {
        transcript_.erase(transcript_.begin() + static_cast<std::ptrdiff_t>(start.mark), transcript_.end());
        notify(Field::transcript);
      }
    });
    bool ambiguous = false;
    try {
      std::rethrow_exception(error);
    } catch (const AITransportError& e) {
      // Status 429 is treated as a refusal, so the reply counts as not taken and may be sent
      // again. Other errors go to isAmbiguousOneShotDeliveryError to decide whether it may have
      // arrived.
      if (e.kind() == AITransportError::Kind::interactionResumeAmbiguous)
        ambiguous = true;
      else if (!(e.kind() == AITransportError::Kind::badResponse && e.statusCode() == 429))
        ambiguous = isAmbiguousOneShotDeliveryError(error);
    } catch (...) {
      ambiguous = isAmbiguousOneShotDeliveryError(error);
    }
    // When the reply may have arrived, the record is removed so the question cannot be answered
    // twice. The error is replaced by the one kind that failResolution recognises as ambiguous.
    if (ambiguous) {
      deleteRecord();
      endStreaming();
      throw AITransportError::interactionResumeAmbiguous();
    }
    // Here the reply counts as undelivered. Resetting the record lets the user try again, and an
    // identical reply can then pick up the stored request ID.
    try {
      store_->resetPendingAIInteraction(interactionID);
    } catch (...) {
    }
    endStreaming();
    std::rethrow_exception(error);
  }

  struct Answer {
    std::optional<std::string> user;
    std::string text;
    std::vector<ArtifactRef> refs;
  };
  auto answer = onMain([&] {
    Answer a;
    // A user text is stored only if a user turn was added. A blank display text leaves assistant
    // equal to mark, and then just the answer is saved.
    if (start.assistant > start.mark) a.user = displayText;
    if (auto* turn = turnAt(start.assistant)) {
      a.text = turn->text;
      a.refs = turn->artifactRefs;
    }
    return a;
  });
  auto records = persistTurn(threadID, answer.user, answer.text, marker, marker, answer.refs);
  onMain([&] { applyPersistedMessageIDs(records, start.assistant); });
  if (fold) foldInBackground(*fold);
  // The record goes after the turn has been stored, so it outlasts the work it stands for.
  // Streaming ends last, which holds back new turns until the message IDs are in place.
  deleteRecord();
  endStreaming();
}

// The ID is compared because the resumed turn may have raised a new question. If answering q1
// brought up q2, activeInteraction_ holds q2 and must survive this call for q1.
void AISession::finishResolution(const std::string& id) {
  if (activeInteraction_ && activeInteraction_->payloadID() == id) setActiveInteraction(std::nullopt);
  drainQueuedMessageIfReady();
}

// An ambiguous error removes the question, since a second answer could be delivered twice, and
// lets queued messages go on. After other errors the question stays, with isResolving cleared so
// that it can be answered again.
void AISession::failResolution(const std::string& id, std::exception_ptr error) {
  bool ambiguous = false;
  try {
    std::rethrow_exception(error);
  } catch (const AITransportError& e) {
    ambiguous = e.kind() == AITransportError::Kind::interactionResumeAmbiguous;
  } catch (...) {
  }
  if (ambiguous) {
    if (activeInteraction_ && activeInteraction_->payloadID() == id) setActiveInteraction(std::nullopt);
    assign(lastError_, std::optional<std::string>(), Field::lastError);
    assign(controlDeliveryErrorKey_, std::optional<std::string>(aisession::responseMayHaveArrivedText),
           Field::controlDeliveryErrorLocalizationKey);
    drainQueuedMessageIfReady();
    return;
  }
  if (activeInteraction_ && activeInteraction_->payloadID() == id) {
    activeInteraction_->isResolving = false;
    notify(Field::activeInteraction);
  }
  assign(lastError_, std::optional<std::string>(describe(error, backendAddress_)), Field::lastError);
}

// Returns true when the interaction had expired and has been removed, in which case the caller
// must stop. A question from a local model has no expiry and gives false.
bool AISession::expireInteractionIfNeeded(const ActiveInteraction& active) {
  const auto* interaction = std::get_if<AIInteraction>(&active.origin);
  if (!interaction || nowUnix() < interaction->expiresAtUnix) return false;
  try {
    store_->deletePendingAIInteraction(active.payloadID());
  } catch (...) {
  }
  // The argument may refer to activeInteraction_ itself, as it does in
  // beginResolvingClarification, so it must not be read after this assignment.
  setActiveInteraction(std::nullopt);
  assign(controlDeliveryErrorKey_, std::optional<std::string>(aisession::expiredText),
         Field::controlDeliveryErrorLocalizationKey);
  drainQueuedMessageIfReady();
  return true;
}

}  // namespace orvel
