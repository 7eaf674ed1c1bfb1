/*
 * Runs chat turns on a LocalCompletionProvider through LocalAgentLoop. sendLocal either queues a
 * message or starts it, and runLocalTurn streams the reply into the transcript and stores it. When
 * the loop stops to ask something, the question becomes the active interaction and its LocalOrigin
 * keeps the provider, so that resumeLocalInteraction can later continue with the answer. Both
 * runners change session state inside onMain and clear isStreaming_ on success and on failure.
 */
#include "OrvelAI/AISession.h"
#include "OrvelAI/AISessionSupport.h"

namespace orvel {

using aisession::onMain;
using aisession::trimmedText;

// Decides in one step whether the text is dropped, queued or run, which is why sendLocal calls it
// inside onMain. Blank text changes nothing and returns a default admission.
AISession::SendLocalAdmission AISession::admitSendLocal(const std::string& text,
                                                        std::shared_ptr<LocalCompletionProvider> provider) {
  const std::string trimmed = trimmedText(text);
  if (trimmed.empty()) return {};
  lastLocalProvider_ = provider;
  notify(Field::lastLocalProvider);
  if (!canRunImmediately()) {
    // The three queues are parallel: the same position in each describes one message. They have to
    // grow together, before observers are told, or a message would be read with another one's
    // flags.
    queuedMessages_.push_back(trimmed);
    queuedMessageWasDisplayed_.push_back(false);
    queuedMessageRunsLocally_.push_back(true);
    notify(Field::queuedMessages);
    notify(Field::queuedMessageWasDisplayed);
    notify(Field::queuedMessageRunsLocally);
    savePendingMessages();
    return {SendLocalAdmission::Kind::queued, {}, 0, nullptr};
  }
  // The user turn must sit directly before the reply, because runLocalTurn and
  // applyPersistedMessageIDs look for it at the assistant index minus one.
  appendUserTurn(trimmed);
  auto [index, id] = beginTurn(transcript_.size());
  return {SendLocalAdmission::Kind::run, trimmed, index, std::move(provider)};
}

void AISession::runLocal(const SendLocalAdmission& admission) {
  if (admission.kind == SendLocalAdmission::Kind::run)
    runLocalTurn(admission.text, admission.provider, admission.assistantIndex);
}

void AISession::sendLocal(const std::string& text, std::shared_ptr<LocalCompletionProvider> provider) {
  auto admission = onMain([&] { return admitSendLocal(text, provider); });
  runLocal(admission);
}

// Flattens the turns before endIndex into one prompt string, a labelled entry per turn: "Hi" and
// "Hello" become "User: Hi" and "Assistant: Hello" on two lines. Blank turns are skipped, and an
// endIndex past the end is harmless.
std::string AISession::localPromptTranscript(std::size_t endIndex) const {
  std::string prompt;
  for (std::size_t i = 0; i < endIndex && i < transcript_.size(); ++i) {
    const auto text = trimmedText(transcript_[i].text);
    if (text.empty()) continue;
    prompt += (transcript_[i].role == AITurn::Role::user ? "User: " : "Assistant: ") + text + "\n";
  }
  return prompt;
}

// Gives a local question the same shape as one from the service, with a random ID for
// finishResolution to compare. The provider travels in the origin so that the answer goes back to
// the same model.
AISession::ActiveInteraction AISession::localClarification(const std::string& threadID,
                                                           const LocalClarification& clarification,
                                                           std::shared_ptr<LocalCompletionProvider> provider) const {
  PendingClarification question{Uuid::random().uppercaseString(), clarification.question, clarification.reason,
                                clarification.choices, clarification.allowFreeText, AIInteraction::Origin::root,
                                "", "root"};
  return ActiveInteraction{threadID, std::move(question), LocalOrigin{std::move(provider)}, false};
}

// Expects the user turn and the reply turn to be in the transcript already, with assistant as the
// reply's index. An answer and a question each return from inside the try; exceptions fall through
// to the cleanup below it.
void AISession::runLocalTurn(const std::string& text, std::shared_ptr<LocalCompletionProvider> provider,
                             std::size_t assistant) {
  struct Start {
    std::string prior;
    std::size_t mark = 0;
  };
  // The prompt stops before the user's turn, because text is given to the loop separately. With
  // assistant at 5, turns 0 to 3 form the prior text and turn 4 is the message itself. mark is 6
  // here, as both new turns are already counted.
  auto start = onMain([&] { return Start{localPromptTranscript(assistant >= 1 ? assistant - 1 : 0), transcript_.size()}; });
  const auto tools = executor_ ? executor_->toolSpecs() : std::vector<AIToolSpec>{};
  auto* host = capabilityHost();
  auto endTurn = [this] {
    assign(isStreaming_, false, Field::isStreaming);
    assign(runningTool_, std::optional<std::string>(), Field::runningTool);
    drainQueuedMessageIfReady();
  };
  std::exception_ptr failure;
  try {
    const std::string threadID = ensureThread(text);
    if (host) host->beginLocalTurn(tools);
    LocalAgentLoop loop(provider, executor_);
    auto outcome = loop.runUntilInteraction(text, tools, start.prior, std::nullopt, [&](const std::string& piece) {
      onMain([&] {
        // The turn is looked up again for each piece, since a pointer kept between pieces could
        // dangle once the transcript changes.
        if (auto* turn = turnAt(assistant)) {
          turn->text += piece;
          notify(Field::transcript);
        }
      });
    });
    if (outcome.isCompleted()) {
      if (host) host->finishTurn();
      const auto answer = onMain([&] {
        auto* turn = turnAt(assistant);
        std::string shown = turn ? turn->text : std::string();
        // The error is set only if neither the result nor the stream held text. The turn still
        // completes, and persistTurn then stores just the user's message.
        if (outcome.completedText().empty() && shown.empty())
          assign(lastError_, std::optional<std::string>("The on-device model didn't return an answer."), Field::lastError);
        return shown;
      });
      auto records = persistTurn(threadID, text, answer, std::nullopt, std::nullopt, {});
      onMain([&] { applyPersistedMessageIDs(records, assistant); });
      if (!records.empty()) indexInBackground(records);
      onMain(endTurn);
      return;
    }
    const LocalClarification clarification = *outcome.clarification();
    if (aitext::isBlank(clarification.question))
      throw SessionInteractionError(SessionInteractionError::Kind::invalidPayload);
    if (host) host->finishTurn();
    onMain([&] {
      if (auto* turn = turnAt(assistant)) {
        // The question replaces whatever was streamed, so the transcript and the stored message
        // hold the same text.
        turn->text = clarification.question;
        notify(Field::transcript);
      }
      setActiveInteraction(localClarification(threadID, clarification, provider));
    });
    // Only the assistant's message is marked as part of an interaction; the user's text opened an
    // ordinary turn.
    auto records = persistTurn(threadID, text, clarification.question, std::nullopt,
                               std::string(aisession::interactionMarker), {});
    onMain([&] { applyPersistedMessageIDs(records, assistant); });
    onMain(endTurn);
    return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (host) host->abandonTurn();
  onMain([&] {
    bool capabilityFailure = false;
    try {
      // Rethrowing is how the stored exception is sorted by type. A LocalCapabilityError sets
      // requiresClientUpdate_, and other failures clear it.
      std::rethrow_exception(failure);
    } catch (const LocalCapabilityError&) {
      capabilityFailure = true;
    } catch (...) {
    }
    assign(requiresClientUpdate_, capabilityFailure, Field::requiresClientUpdate);
    assign(lastError_, std::optional<std::string>(describe(failure, backendAddress_)), Field::lastError);
    // mark was taken after both turns were added, so mark - 1 is the reply. With mark at 6, index
    // 5 and later are erased and the user's message stays visible.
    if (start.mark >= 1 && transcript_.size() >= start.mark) {
      transcript_.erase(transcript_.begin() + static_cast<std::ptrdiff_t>(start.mark - 1), transcript_.end());
      notify(Field::transcript);
    }
    endTurn();
  });
}

// Continues a local conversation with the user's answer. Unlike runLocalTurn it adds its own turns
// and rethrows failures, because resolveClarification settles the interaction afterwards. Its
// endTurn leaves the message queue alone for the same reason: finishResolution drains it.
void AISession::resumeLocalInteraction(const std::string& threadID, std::shared_ptr<LocalCompletionProvider> provider,
                                       AIInteractionResume::Action action, const std::string& protocolText,
                                       const std::string& displayText) {
  struct Start {
    std::string prior;
    std::size_t mark = 0;
    std::size_t assistant = 0;
  };
  auto start = onMain([&] {
    if (isStreaming_) throw SessionInteractionError(SessionInteractionError::Kind::conflictingInteraction);
    if (!threadID_ || *threadID_ != threadID) throw SessionInteractionError(SessionInteractionError::Kind::threadChanged);
    // The prior text is taken before the turns are added, so it ends with the question and does
    // not repeat the answer, which the loop receives as protocolText. Here mark precedes both
    // turns, so a failure at mark 4 removes indexes 4 and 5.
    Start s{localPromptTranscript(transcript_.size()), transcript_.size(), 0};
    appendUserTurn(displayText);
    AITurn reply;
    reply.role = AITurn::Role::assistant;
    transcript_.push_back(std::move(reply));
    notify(Field::transcript);
    s.assistant = transcript_.size() - 1;
    assign(isStreaming_, true, Field::isStreaming);
    return s;
  });
  const auto tools = executor_ ? executor_->toolSpecs() : std::vector<AIToolSpec>{};
  auto* host = capabilityHost();
  const std::string marker(aisession::interactionMarker);
  auto endTurn = [this] {
    assign(isStreaming_, false, Field::isStreaming);
    assign(runningTool_, std::optional<std::string>(), Field::runningTool);
  };
  try {
    if (host) host->beginLocalTurn(tools);
    LocalAgentLoop loop(provider, executor_);
    auto outcome = loop.runUntilInteraction(protocolText, tools, start.prior, action, [&](const std::string& piece) {
      onMain([&] {
        if (auto* turn = turnAt(start.assistant)) {
          turn->text += piece;
          notify(Field::transcript);
        }
      });
    });
    std::string answer;
    // The model may ask again instead of answering. The new question takes the place of the one
    // being resolved, and its fresh ID keeps finishResolution from clearing it.
    if (auto clarification = outcome.clarification()) {
      if (aitext::isBlank(clarification->question))
        throw SessionInteractionError(SessionInteractionError::Kind::invalidPayload);
      if (host) host->finishTurn();
      answer = clarification->question;
      onMain([&] {
        if (auto* turn = turnAt(start.assistant)) {
          turn->text = answer;
          notify(Field::transcript);
        }
        setActiveInteraction(localClarification(threadID, *clarification, provider));
      });
    } else {
      if (host) host->finishTurn();
      answer = onMain([&] {
        auto* turn = turnAt(start.assistant);
        return turn ? turn->text : std::string();
      });
    }
    auto records = persistTurn(threadID, displayText, answer, marker, marker, {});
    onMain([&] {
      applyPersistedMessageIDs(records, start.assistant);
      endTurn();
    });
  } catch (...) {
    if (host) host->abandonTurn();
    onMain([&] {
      if (transcript_.size() > start.mark) {
        transcript_.erase(transcript_.begin() + static_cast<std::ptrdiff_t>(start.mark), transcript_.end());
        notify(Field::transcript);
      }
      endTurn();
    });
    // The caller needs the exception to release the question through failResolution.
    throw;
  }
}

}  // namespace orvel
