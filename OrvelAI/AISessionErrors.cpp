/*
 * Turns a captured exception into message text or into a decision about what kind of failure it
 * was. Most functions rethrow the pointer and let the catch clauses sort it by type, while
 * urlLoadingCode picks out network loading errors. The classifiers are independent and overlap, so
 * one error can satisfy several of them. describe returns an empty string for a null pointer; the
 * others that rethrow need a real exception, because std::rethrow_exception requires one.
 */
#include <array>

#include "OrvelAI/AISession.h"
#include "OrvelAI/URLLoadingError.h"

namespace orvel {

std::string AISession::describe(std::exception_ptr error, std::string_view backendAddress) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const AITransportError& e) {
    using K = AITransportError::Kind;
    switch (e.kind()) {
      case K::badResponse:
        // Server text is shown when there is some; otherwise the status code stands alone, so an
        // empty message never leaves a dangling colon.
        if (e.message() && !e.message()->empty())
          return "AI Server error (HTTP " + std::to_string(e.statusCode()) + "): " + *e.message();
        return "AI Server returned an unexpected status (HTTP " + std::to_string(e.statusCode()) + ").";
      case K::capabilityRejected: return "AI capability negotiation failed.";
      // This kind yields its raw code, not a sentence, so callers may receive an identifier here,
      // as with the two ambiguous kinds below.
      case K::protocolViolation: return e.code();
      case K::clientUpdateRequired: return "This AI backend requires a newer client.";
      case K::capabilityNegotiationFailed: return "AI capability negotiation did not complete.";
      case K::interactionResumeUnsupported: return "This AI transport cannot resume an interaction.";
      case K::interactionResumeAmbiguous: return "interaction_resume_ambiguous";
      case K::toolResultDeliveryAmbiguous: return "tool_result_delivery_ambiguous";
      case K::notAuthorized: return "Your session has expired or is not authorized (401).";
    }
    // Reached when the kind matches none of the cases above.
    return e.what();
  } catch (const std::exception& e) {
    // Three loading codes get their own wording, two of them naming the backend address. Other
    // codes, and exceptions without a code, fall through to what().
    if (auto code = urlLoadingCode(error)) {
      const std::string address(backendAddress);
      switch (*code) {
        case URLLoadingCode::networkConnectionLost:
          return "The network connection to the AI Server was lost. Check the AI Backend Service (" + address + ").";
        case URLLoadingCode::cannotConnectToHost:
          return "Could not connect to the AI Backend at " + address +
                 ". Check whether the AI backend server is running.";
        case URLLoadingCode::timedOut: return "The request to the AI Server timed out.";
        default: break;
      }
    }
    return e.what();
  } catch (...) {
    return "The operation couldn\u2019t be completed.";
  }
}

// The returned English sentences serve as the lookup keys, so rewording one here also changes its
// key. A code found in none of the groups, including an empty one, gets the general negotiation
// message.
std::string AISession::capabilityErrorLocalizationKey(std::string_view code) {
  // Each array size must match its number of entries. A larger size would add empty views, and an
  // empty code would then match that group.
  static constexpr std::array<std::string_view, 8> invalidSet{
      "duplicate_capability",          "unknown_capability",         "server_owned_capability",
      "capability_namespace_conflict", "capability_descriptor_too_large", "invalid_capability_schema",
      "invalid_capability_version",    "too_many_dynamic_capabilities"};
  static constexpr std::array<std::string_view, 2> unavailable{"capability_disabled", "dynamic_capability_not_allowed"};
  static constexpr std::array<std::string_view, 4> update{"client_update_required", "capability_version_required",
                                                          "stale_capability", "unsupported_handler_version"};
  auto in = [&](const auto& group) {
    for (auto c : group)
      if (c == code) return true;
    return false;
  };
  if (in(invalidSet)) return "The local AI capability set is invalid.";
  if (in(unavailable)) return "An AI capability is not available.";
  if (in(update)) return "Update DizuvAD to continue using AI.";
  return "AI capability negotiation failed.";
}

bool AISession::isConnectivityError(std::exception_ptr error) {
  auto code = urlLoadingCode(error);
  if (!code) return false;
  switch (*code) {
    case URLLoadingCode::notConnectedToInternet:
    case URLLoadingCode::networkConnectionLost:
    case URLLoadingCode::dataNotAllowed:
    case URLLoadingCode::cannotConnectToHost:
    case URLLoadingCode::cannotFindHost:
    case URLLoadingCode::timedOut:
    case URLLoadingCode::dnsLookupFailed: return true;
    // A loading error outside this list is not treated as a connectivity problem, although
    // isAmbiguousOneShotDeliveryError still accepts it.
    default: return false;
  }
}

// True when the error leaves open whether a one-shot request took effect. Any loading error
// counts, whatever its code, and so do certain server replies.
bool AISession::isAmbiguousOneShotDeliveryError(std::exception_ptr error) {
  if (urlLoadingCode(error)) return true;
  try {
    std::rethrow_exception(error);
  } catch (const AITransportError& e) {
    if (e.kind() == AITransportError::Kind::badResponse) {
      const int s = e.statusCode();
      // For example, 408, 429 and 503 are ambiguous, while 404 is a definite answer and gives
      // false.
      return s == 408 || s == 429 || (s >= 500 && s <= 599);
    }
    // Both codes concern the receipt for the interaction; other protocol violations are not
    // ambiguous.
    if (e.kind() == AITransportError::Kind::protocolViolation)
      return e.code() == "interaction_receipt_required" || e.code() == "invalid_interaction_receipt";
    return false;
  } catch (...) {
    return false;
  }
}

// Matches status 500 exactly, so 502 or 503 gives false here even though
// isAmbiguousOneShotDeliveryError accepts all three.
bool AISession::isPlainServiceFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const AITransportError& e) {
    return e.kind() == AITransportError::Kind::badResponse && e.statusCode() == 500;
  } catch (...) {
    return false;
  }
}

// Maps any exception to one failure value, with clientError as the fallback in every branch.
AISession::ReportSubmissionFailure AISession::reportSubmissionFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const AIReportSubmissionError& e) {
    using K = AIReportSubmissionError::Kind;
    switch (e.kind()) {
      case K::notReady:
        // An expired control token arrives as notReady and is told apart by its detail text alone,
        // so that string must match exactly.
        return e.detail() == "control_token_expired" ? ReportSubmissionFailure::reviewExpired
                                                     : ReportSubmissionFailure::notReady;
      case K::alreadySubmitted: return ReportSubmissionFailure::alreadySubmitted;
      case K::tooLarge: return ReportSubmissionFailure::tooLarge;
      case K::unavailable: return ReportSubmissionFailure::unavailable;
      default: return ReportSubmissionFailure::clientError;
    }
  } catch (const AITransportError& e) {
    return e.kind() == AITransportError::Kind::notAuthorized ? ReportSubmissionFailure::notAuthorized
                                                             : ReportSubmissionFailure::clientError;
  } catch (...) {
    // Loading errors are reported as unavailable, the same result as when the report service
    // itself says so.
    return urlLoadingCode(error) ? ReportSubmissionFailure::unavailable : ReportSubmissionFailure::clientError;
  }
}

}  // namespace orvel
