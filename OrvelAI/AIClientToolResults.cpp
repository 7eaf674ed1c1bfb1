// Tool-result delivery: sent once, with a fresh client request id and a digest of its
// content, and delivered only when the service answers with a well-formed receipt.
#include <nlohmann/json.hpp>

#include "OrvelAI/AIClient.h"
#include "OrvelAI/AIErrorBodies.h"
#include "OrvelAI/AIEventJSON.h"
#include "OrvelAI/AIRequestIntegrity.h"
#include "OrvelCore/DiagnosticLog.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

namespace {

using nlohmann::json;

bool isValidReceipt(const std::string& body) {
  const auto receipt = aijson::parseObject(body);
  if (!receipt || !aijson::hasExactKeys(*receipt, {"delivered", "receipt_id", "duplicate"})) return false;
  const auto& delivered = (*receipt)["delivered"];
  const auto& receiptID = (*receipt)["receipt_id"];
  const auto& duplicate = (*receipt)["duplicate"];
  return delivered.is_boolean() && delivered.get<bool>() && receiptID.is_string() &&
         !receiptID.get_ref<const std::string&>().empty() && receiptID.get_ref<const std::string&>().size() <= 128 &&
         duplicate.is_boolean();
}

}  // namespace

void AIClient::postToolResult(const std::string& threadID, const std::string& callID, const std::string& dispatchNonce,
                              const std::string& capabilitySetDigest, const std::string& status,
                              const std::optional<std::string>& resultJSON) {
  HTTPRequest request = this->request(threadPath(threadID) + "/tool-results", "POST");

  json result = nullptr;
  if (resultJSON) {
    result = json::parse(*resultJSON, nullptr, false);
    if (result.is_discarded() || !(result.is_object() || result.is_array()))
      throw AITransportError::protocolViolation("invalid_tool_result_json");
  }
  const std::string clientRequestID = Uuid::random().string();
  const json digestObject = {{"call_id", callID},   {"capability_set_digest", capabilitySetDigest},
                             {"dispatch_nonce", dispatchNonce}, {"result", result},
                             {"status", status},    {"thread_id", threadID}};
  const std::string requestDigest = AIRequestIntegrity::digest(digestObject);

  nlohmann::ordered_json body = {{"call_id", callID},
                                 {"dispatch_nonce", dispatchNonce},
                                 {"capability_set_digest", capabilitySetDigest},
                                 {"status", status},
                                 {"client_request_id", clientRequestID},
                                 {"request_digest", requestDigest}};
  if (resultJSON) body["result"] = result;
  request.body = body.dump();

  log().event("postToolResult begin", "call=" + callID);
  const HTTPResponse response = fetchDataWithReauth(request, false);
  log().event("postToolResult done", "call=" + callID + " http=" + std::to_string(response.status));

  if (response.status == 401) throw AITransportError::notAuthorized();
  if (response.status < 200 || response.status > 299)
    throw AITransportError::badResponse(response.status, aierrors::parseErrorMessage(response.body));
  if (!isValidReceipt(response.body)) throw AITransportError::protocolViolation("invalid_tool_result_receipt");
}

}  // namespace orvel
