#pragma once
// The agent transport over HTTPS with JSON bodies.
//
// Every request carries "Authorization: Bearer <token>" with the token read when the
// request is formed. HTTP 401 gets one re-authentication and one resend with the new
// token. A request whose connection was lost before any answer is sent once more at once
// only where repeating it is harmless: never for a message with an interaction answer, a
// tool result or a bug report, which are each sent over a fresh connection. The client is an immutable value; copies share one HTTP
// session, and calls from any thread run independently.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelAI/AITransport.h"
#include "OrvelPlatform/HTTPSession.h"

namespace orvel {

class DiagnosticLog;

class AIClient : public AITransport {
 public:
  using TokenProvider = std::function<std::string()>;
  // Asks the owner of the credentials to renew them; seen only through the next token.
  using Reauthenticate = std::function<void()>;
  using TextProvider = std::function<std::optional<std::string>()>;

  // `baseURL` must end with "/" when it has a path that endpoint paths are to extend.
  // Without a session the client makes its own. Without a log it writes to the shared
  // diagnostics log; a log that is given must outlive every message stream of the client.
  AIClient(std::string baseURL, TokenProvider token, Reauthenticate reauthenticate, TextProvider detailLevel = {},
           TextProvider model = {}, std::shared_ptr<HTTPSession> session = nullptr,
           AICapabilityCompatibilityPolicy capabilityCompatibility =
               AICapabilityCompatibilityPolicy::allowServerDeclaredLegacy,
           DiagnosticLog* diagnostics = nullptr);

  const std::string& baseURL() const { return baseURL_; }
  AICapabilityCompatibilityPolicy capabilityCompatibility() const { return capabilityCompatibility_; }

  std::string createThread(const std::string& dialect, const std::string& schemaDigest) override;

  EventStream postMessage(const std::string& threadID, const std::string& text,
                          const std::vector<AIToolSpec>& tools) override;
  EventStream postMessage(const std::string& threadID, const std::string& text, const std::vector<AIToolSpec>& tools,
                          const std::optional<AITurnContext>& context, const std::string& dialect) override;
  EventStream postMessage(const std::string& threadID, const std::string& text, const std::vector<AIToolSpec>& tools,
                          const std::optional<AICapabilityAdvertisement>& capabilities,
                          const std::optional<AITurnContext>& context, const std::string& dialect) override;
  EventStream postMessage(const std::string& threadID, const std::string& text, const std::vector<AIToolSpec>& tools,
                          const std::optional<AICapabilityAdvertisement>& capabilities,
                          const std::optional<AITurnContext>& context, const std::string& dialect,
                          const std::optional<AIInteractionResume>& resume) override;

  // Returns once the service answered with a well-formed receipt; never re-sent.
  void postToolResult(const std::string& threadID, const std::string& callID, const std::string& dispatchNonce,
                      const std::string& capabilitySetDigest, const std::string& status,
                      const std::optional<std::string>& resultJSON) override;
  std::vector<std::string> rankSkills(const std::vector<SkillRankInput>& skills, const std::string& query) override;
  std::vector<AIThreadSummary> listThreads(const std::optional<std::string>& dialect, int limit,
                                           std::optional<std::int64_t> beforeUpdatedAt,
                                           const std::optional<std::string>& beforeID) override;
  std::vector<AITurn> loadThread(const std::string& id) override;
  void deleteThread(const std::string& id) override;
  // Sent once; the caller re-sends the same submission once after a networking failure
  // or AIReportSubmissionError::unavailable.
  AIReportReceipt submitReport(const AIReportSubmission& submission) override;
  std::vector<float> embed(const std::string& text) override;
  std::string summarize(const std::string& previous, const std::vector<AIContextMessage>& messages) override;

  // "v1/agent/threads/" and the id as one percent-encoded segment; throws for an empty id.
  static std::string threadPath(const std::string& threadID);
  // https, or plain http to this machine only: the addresses a client accepts.
  static bool isAllowedServiceAddress(std::string_view url);
  // True for the failure of a request whose connection was lost before any answer came.
  static bool isConnectionLost(const HTTPError& error);

 private:
  struct MessageRequest;

  HTTPRequest request(const std::string& path, const std::string& method) const;
  // A request that must not be repeated goes over a connection of its own: libcurl
  // silently re-sends a request whose reused connection turns out to be closed.
  std::shared_ptr<HTTPSession> sessionFor(bool retryStaleConnection) const;
  HTTPResponse fetchData(const HTTPRequest& request, bool retryStaleConnection) const;
  HTTPResponse fetchDataWithReauth(HTTPRequest& request, bool retryStaleConnection) const;
  // POSTs `body` and answers the body of a 200 answer; none for any failure.
  std::optional<std::string> postForQuietAnswer(const std::string& path, const std::string& body) const;
  void produceMessage(const MessageRequest& message, const Stream<AIStreamEvent>::Continuation& out) const;
  void streamMessage(const MessageRequest& message, HTTPRequest& request,
                     const Stream<AIStreamEvent>::Continuation& out) const;
  DiagnosticLog& log() const;

  std::string baseURL_;
  TokenProvider tokenProvider_;
  Reauthenticate reauthenticate_;
  TextProvider detailLevelProvider_;
  TextProvider modelProvider_;
  std::shared_ptr<HTTPSession> session_;
  AICapabilityCompatibilityPolicy capabilityCompatibility_;
  DiagnosticLog* diagnostics_;
};

}  // namespace orvel
