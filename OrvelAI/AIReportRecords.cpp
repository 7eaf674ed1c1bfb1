/*
 * Composes the text of a submission error once, at construction, so that what() only has to hand
 * out a pointer.
 */
#include "OrvelAI/AIReportRecords.h"

namespace orvel {

namespace {

// Without a default case, a compiler can warn when a new kind has no name here.
const char* kindName(AIReportSubmissionError::Kind kind) {
  switch (kind) {
    case AIReportSubmissionError::Kind::malformedSubmission: return "malformedSubmission";
    case AIReportSubmissionError::Kind::notReady: return "notReady";
    case AIReportSubmissionError::Kind::unavailable: return "unavailable";
    case AIReportSubmissionError::Kind::refinementRequired: return "refinementRequired";
    case AIReportSubmissionError::Kind::tooLarge: return "tooLarge";
    case AIReportSubmissionError::Kind::alreadySubmitted: return "alreadySubmitted";
  }
  return "";
}

}  // namespace

AIReportSubmissionError::AIReportSubmissionError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)) {
  // notReady("expired") reads "AIReportSubmissionError.notReady(expired)"; tooLarge() has no
  // detail and gets no parentheses.
  text_ = std::string("AIReportSubmissionError.") + kindName(kind_);
  if (kind_ == Kind::malformedSubmission || kind_ == Kind::notReady || kind_ == Kind::unavailable)
    text_ += "(" + detail_ + ")";
}

}  // namespace orvel
