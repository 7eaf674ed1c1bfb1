/*
 * Sorts submission failures by exception type and sends a report at most twice.
 */
#include "OrvelAI/AIReportRetry.h"

#include "OrvelPlatform/HTTPSession.h"

namespace orvel {

bool isRetryableReportSubmissionError(std::exception_ptr error) {
  try {
    // Throwing the error again lets the handlers sort it by type. The pointer must not be null,
    // which std::rethrow_exception does not allow.
    std::rethrow_exception(error);
  } catch (const HTTPError&) {
    return true;
  } catch (const AIReportSubmissionError& e) {
    return e.kind() == AIReportSubmissionError::Kind::unavailable;
  } catch (...) {
    return false;
  }
}

AIReportReceipt submitWithIdempotentRetry(AITransport& transport, const AIReportSubmission& submission) {
  try {
    return transport.submitReport(submission);
  } catch (...) {
    if (!isRetryableReportSubmissionError(std::current_exception())) throw;
  }
  // Stands outside the try block, so a second failure goes straight to the caller.
  return transport.submitReport(submission);
}

}  // namespace orvel
