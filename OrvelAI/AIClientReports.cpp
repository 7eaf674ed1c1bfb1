// Submitting a confirmed bug report.
#include <nlohmann/json.hpp>

#include "OrvelAI/AIClient.h"
#include "OrvelAI/AIErrorBodies.h"
#include "OrvelAI/AIEventJSON.h"
#include "OrvelAI/AIRequestIntegrity.h"

namespace orvel {

namespace {

[[noreturn]] void throwSubmissionError(int status, const std::string& body) {
  const auto [code, reason] = aierrors::parseControlError(body);
  switch (status) {
    case 400: throw AIReportSubmissionError::malformedSubmission(code);
    case 403: throw AIReportSubmissionError::notReady(reason);
    case 409: throw AIReportSubmissionError::alreadySubmitted();
    case 413: throw AIReportSubmissionError::tooLarge();
    case 426: throw AIReportSubmissionError::refinementRequired();
    case 503: throw AIReportSubmissionError::unavailable(reason);
    default:
      throw AITransportError::badResponse(status, code.empty() ? std::nullopt : std::optional<std::string>(code));
  }
}

}  // namespace

AIReportReceipt AIClient::submitReport(const AIReportSubmission& submission) {
  HTTPRequest request = this->request("v1/agent/report", "POST");
  nlohmann::ordered_json body = {
      {"thread_id", submission.threadID},
      {"call_id", submission.callID},
      {"report_ready_token", submission.reportReadyToken},
      {"draft", submission.draft},
      {"include_context", submission.includeContext()},
      {"confirmation",
       {{"client_request_id", submission.clientRequestID},
        {"submission_digest", AIRequestIntegrity::reportSubmissionDigest(submission)}}},
  };
  if (submission.conversationSummary)
    body["context"] = {{"conversation_summary", *submission.conversationSummary}};
  request.body = body.dump();

  const HTTPResponse response = fetchDataWithReauth(request, false);
  if (response.status == 401) throw AITransportError::notAuthorized();
  if (response.status != 200) throwSubmissionError(response.status, response.body);

  const auto receipt = aijson::parseObject(response.body);
  const auto submissionID = receipt ? aijson::string(aijson::member(&*receipt, "submission_id")) : std::nullopt;
  const nlohmann::json* duplicate = receipt ? aijson::member(&*receipt, "duplicate") : nullptr;
  if (!submissionID || submissionID->empty() || submissionID->size() > 128 || !duplicate || !duplicate->is_boolean())
    throw AITransportError::protocolViolation("invalid_report_submission_receipt");
  return {*submissionID, duplicate->get<bool>()};
}

}  // namespace orvel
