#pragma once
// The one idempotent re-send of a bug report: the identical submission (same client
// request id, same digest) once more after a networking failure or "unavailable".
#include <exception>

#include "OrvelAI/AITransport.h"

namespace orvel {

// True for a networking failure (HTTPError) and AIReportSubmissionError::unavailable.
bool isRetryableReportSubmissionError(std::exception_ptr error);

// submitReport, and once more with the same submission when the first failure is
// retryable; any other failure, and a second one, is thrown.
AIReportReceipt submitWithIdempotentRetry(AITransport& transport, const AIReportSubmission& submission);

}  // namespace orvel
