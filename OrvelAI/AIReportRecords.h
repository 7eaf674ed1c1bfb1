/*
 * An AIReportSubmission goes out to the service; an AIReportReceipt comes back, or an
 * AIReportSubmissionError is thrown. The error's kind is what callers branch on, for instance to
 * decide on a second attempt, while its text is only for display or logs.
 */
#pragma once
// The records of a bug-report submission to the agent service.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvel {

struct AIReportPolicy {
  static constexpr std::size_t maxDraftBytes = 16384;
  static constexpr std::size_t maxContextBytes = 16384;
};

struct AIReportSubmission {
  std::string threadID;
  std::string callID;
  std::string reportReadyToken;
  std::string draft;
  std::optional<std::string> conversationSummary;  // only when the user attaches the conversation
  std::string clientRequestID;                     // the same for every attempt of one submission

  // Derived from the summary, so flag and content cannot disagree. An empty summary that is
  // present still counts as included.
  bool includeContext() const { return conversationSummary.has_value(); }
  bool operator==(const AIReportSubmission&) const = default;
};

struct AIReportReceipt {
  std::string submissionID;
  bool duplicate = false;
  bool operator==(const AIReportReceipt&) const = default;
};

// The constructor is private, so outside code builds errors through the named functions, which
// ensure that just the three kinds with a detail receive one.
class AIReportSubmissionError : public std::exception {
 public:
  enum class Kind { malformedSubmission, notReady, unavailable, refinementRequired, tooLarge, alreadySubmitted };

  static AIReportSubmissionError malformedSubmission(std::string code) {
    return {Kind::malformedSubmission, std::move(code)};
  }
  static AIReportSubmissionError notReady(std::string reason) { return {Kind::notReady, std::move(reason)}; }
  static AIReportSubmissionError unavailable(std::string reason) { return {Kind::unavailable, std::move(reason)}; }
  static AIReportSubmissionError refinementRequired() { return {Kind::refinementRequired, {}}; }
  static AIReportSubmissionError tooLarge() { return {Kind::tooLarge, {}}; }
  static AIReportSubmissionError alreadySubmitted() { return {Kind::alreadySubmitted, {}}; }

  Kind kind() const { return kind_; }
  // The code of malformedSubmission, the reason of notReady and unavailable; else empty.
  const std::string& detail() const { return detail_; }
  const char* what() const noexcept override { return text_.c_str(); }
  // text_ is left out because it follows entirely from the kind and the detail.
  bool operator==(const AIReportSubmissionError& other) const {
    return kind_ == other.kind_ && detail_ == other.detail_;
  }

 private:
  AIReportSubmissionError(Kind kind, std::string detail);
  Kind kind_;
  std::string detail_;
  // Kept as a member because what() returns a pointer into it, valid while this error object
  // lives.
  std::string text_;
};

}  // namespace orvel
