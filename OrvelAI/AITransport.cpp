/*
 * Gives a transport its default behaviour, so that an implementation overrides only what it
 * supports. The longer postMessage overloads each hand on to a shorter one and leave out what that
 * one cannot carry, except for an interaction resume, which is refused. The thread, embedding and
 * summary defaults return empty results or do nothing, while submitting a report throws. The
 * values at the top convert resume actions to and from text and give each transport error its
 * description.
 */
#include "OrvelAI/AITransport.h"

namespace orvel {

// ---- values

std::string_view AIInteractionResume::rawValue(Action action) {
  switch (action) {
    case Action::accepted: return "accepted";
    case Action::answered: return "answered";
    case Action::declined: return "declined";
    case Action::cancelled: return "cancelled";
  }
  return "";
}

std::optional<AIInteractionResume::Action> AIInteractionResume::actionFromRawValue(std::string_view raw) {
  // Searches through rawValue, so both directions share one spelling. The match is exact:
  // "accepted" is found, "Accepted" gives nullopt.
  for (auto action : {Action::accepted, Action::answered, Action::declined, Action::cancelled})
    if (rawValue(action) == raw) return action;
  return std::nullopt;
}

// The text is built from the members because the parameters have been moved from by then. A
// badResponse with 404 and "gone" reads "AITransportError.badResponse(404, gone)"; without a
// message it ends in "(404)".
AITransportError::AITransportError(Kind kind, int statusCode, std::optional<std::string> message, std::string code)
    : kind_(kind), statusCode_(statusCode), message_(std::move(message)), code_(std::move(code)) {
  switch (kind_) {
    case Kind::badResponse:
      text_ = "AITransportError.badResponse(" + std::to_string(statusCode_) + (message_ ? ", " + *message_ : "") + ")";
      break;
    case Kind::capabilityRejected: text_ = "AITransportError.capabilityRejected(" + code_ + ")"; break;
    case Kind::protocolViolation: text_ = "AITransportError.protocolViolation(" + code_ + ")"; break;
    case Kind::clientUpdateRequired: text_ = "AITransportError.clientUpdateRequired"; break;
    case Kind::capabilityNegotiationFailed: text_ = "AITransportError.capabilityNegotiationFailed"; break;
    case Kind::interactionResumeUnsupported: text_ = "AITransportError.interactionResumeUnsupported"; break;
    case Kind::interactionResumeAmbiguous: text_ = "AITransportError.interactionResumeAmbiguous"; break;
    case Kind::toolResultDeliveryAmbiguous: text_ = "AITransportError.toolResultDeliveryAmbiguous"; break;
    case Kind::notAuthorized: text_ = "AITransportError.notAuthorized"; break;
  }
}

// ---- defaults

AITransport::EventStream AITransport::postMessage(const std::string& threadID, const std::string& text,
                                                  const std::vector<AIToolSpec>& tools,
                                                  const std::optional<AITurnContext>&, const std::string&) {
  // Context and dialect end here: a transport with only the three-argument form never sees them.
  return postMessage(threadID, text, tools);
}

AITransport::EventStream AITransport::postMessage(const std::string& threadID, const std::string& text,
                                                  const std::vector<AIToolSpec>& tools,
                                                  const std::optional<AICapabilityAdvertisement>&,
                                                  const std::optional<AITurnContext>& context,
                                                  const std::string& dialect) {
  // Drops the capability advertisement and keeps the rest.
  return postMessage(threadID, text, tools, context, dialect);
}

AITransport::EventStream AITransport::postMessage(const std::string& threadID, const std::string& text,
                                                  const std::vector<AIToolSpec>& tools,
                                                  const std::optional<AICapabilityAdvertisement>& capabilities,
                                                  const std::optional<AITurnContext>& context,
                                                  const std::string& dialect,
                                                  const std::optional<AIInteractionResume>& resume) {
  // Dropping the resume like the other extras would send an ordinary message in its place, so the
  // caller gets a failing stream instead.
  if (resume) return EventStream::failing(AITransportError::interactionResumeUnsupported());
  return postMessage(threadID, text, tools, capabilities, context, dialect);
}

std::vector<AIThreadSummary> AITransport::listThreads(const std::optional<std::string>&, int,
                                                      std::optional<std::int64_t>, const std::optional<std::string>&) {
  return {};
}

std::vector<AITurn> AITransport::loadThread(const std::string&) { return {}; }

// Returns normally without deleting anything, so a caller cannot tell this default from a real
// deletion.
void AITransport::deleteThread(const std::string&) {}

AIReportReceipt AITransport::submitReport(const AIReportSubmission&) {
  // Throws, since an empty receipt would look like a report that was accepted.
  throw AIReportSubmissionError::unavailable("report_submission_unsupported");
}

// An empty vector here means that there is no embedding, so callers must check the size before
// using it.
std::vector<float> AITransport::embed(const std::string&) { return {}; }

std::string AITransport::summarize(const std::string&, const std::vector<AIContextMessage>&) { return {}; }

}  // namespace orvel
