// The request frame every endpoint of the client shares, and createThread.
#include <nlohmann/json.hpp>

#include "OrvelAI/AIClient.h"
#include "OrvelAI/AIErrorBodies.h"
#include "OrvelAI/URLResolution.h"
#include "OrvelCore/DiagnosticLog.h"
#include "OrvelPlatform/URLText.h"

namespace orvel {

// Missing detail and model providers are replaced by functions that answer "no value", because
// produceMessage calls them unchecked and calling an empty std::function throws. The token and
// renewal callbacks may stay empty; they are tested at each use.
AIClient::AIClient(std::string baseURL, TokenProvider token, Reauthenticate reauthenticate, TextProvider detailLevel,
                   TextProvider model, std::shared_ptr<HTTPSession> session,
                   AICapabilityCompatibilityPolicy capabilityCompatibility, DiagnosticLog* diagnostics)
    : baseURL_(std::move(baseURL)),
      tokenProvider_(std::move(token)),
      reauthenticate_(std::move(reauthenticate)),
      detailLevelProvider_(detailLevel ? std::move(detailLevel) : [] { return std::optional<std::string>(); }),
      modelProvider_(model ? std::move(model) : [] { return std::optional<std::string>(); }),
      session_(session ? std::move(session) : std::make_shared<HTTPSession>()),
      capabilityCompatibility_(capabilityCompatibility),
      diagnostics_(diagnostics) {}

DiagnosticLog& AIClient::log() const { return diagnostics_ ? *diagnostics_ : DiagnosticLog::shared(); }

namespace {

// https, or plain http to this machine only, where nothing crosses the network (a model
// server run locally, or the tests' own service).
bool isAllowedServiceAddress(std::string_view url) {
  if (url.starts_with("https://")) return true;
  if (!url.starts_with("http://")) return false;
  // Cuts out the part between the scheme and the first "/", "?" or "#". For "localhost:8080/api"
  // after the scheme, the delimiter is at 21, so 14 characters remain: "localhost:8080". With no
  // delimiter the count is huge and substr stops at the end of the text.
  auto authority = url.substr(7, url.find_first_of("/?#", 7) - 7);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (host.starts_with("[")) {
    // An IPv6 host contains colons itself, so it is cut at the bracket: "[::1]:8080" gives
    // "[::1]". If the closing bracket is missing, npos + 1 wraps to 0 and the empty host is
    // refused.
    host = host.substr(0, host.find(']') + 1);
  } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  // Exact, case-sensitive comparison: other spellings of the local machine are refused.
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace

// The orvel:: prefix is needed: the bare name would find this member and call it without end.
bool AIClient::isAllowedServiceAddress(std::string_view url) { return orvel::isAllowedServiceAddress(url); }

// An empty id is refused because the path would then no longer name a single thread. Encoding the
// id keeps a "/" inside it from adding path levels.
std::string AIClient::threadPath(const std::string& threadID) {
  if (threadID.empty()) throw AITransportError::badResponse(0, "Missing thread id");
  return "v1/agent/threads/" + url::pathSegment(threadID);
}

HTTPRequest AIClient::request(const std::string& path, const std::string& method) const {
  // The bearer token never travels in clear text.
  if (!isAllowedServiceAddress(baseURL_))
    throw AITransportError::badResponse(0, "The agent service address must use https");
  HTTPRequest request;
  request.url = urlres::resolve(baseURL_, path).value_or(baseURL_);
  request.method = method;
  request.timeout = std::chrono::seconds(60);
  // The provider is asked for every request, so a token renewed elsewhere is picked up by the next
  // one. The address check above comes first, so a refused address never causes the token to be
  // read.
  request.headers.set("Authorization", "Bearer " + (tokenProvider_ ? tokenProvider_() : std::string()));
  request.headers.set("Content-Type", "application/json");
  return request;
}

// Recognises the loss by the error's text. A failure worded differently gives false and is
// therefore not sent again by fetchData or streamMessage.
bool AIClient::isConnectionLost(const HTTPError& error) {
  if (error.kind() != HTTPError::Kind::transport) return false;
  // libcurl's wording for a connection that the server closed before answering.
  const std::string_view message = error.what();
  for (std::string_view marker : {"Empty reply from server", "Server returned nothing", "Connection reset by peer",
                                  "Connection died", "Recv failure", "Send failure"})
    if (message.find(marker) != std::string_view::npos) return true;
  return false;
}

std::shared_ptr<HTTPSession> AIClient::sessionFor(bool retryStaleConnection) const {
  return retryStaleConnection ? session_ : std::make_shared<HTTPSession>();
}

HTTPResponse AIClient::fetchData(const HTTPRequest& request, bool retryStaleConnection) const {
  try {
    // The temporary pointer holds a one-off session alive until send() has returned.
    return sessionFor(retryStaleConnection)->send(request);
  } catch (const HTTPError& error) {
    // Reaching the second send needs both a request that may be repeated and a lost connection. A
    // failure of that second send goes to the caller.
    if (!retryStaleConnection || !isConnectionLost(error)) throw;
  }
  return session_->send(request);
}

// The request is taken by reference because the new token is written into it. Each of the two
// rounds may itself send twice in fetchData, so a repeatable request goes out at most four times
// and a non-repeatable one at most twice. A second 401 is returned, not thrown, and each caller
// decides what it means.
HTTPResponse AIClient::fetchDataWithReauth(HTTPRequest& request, bool retryStaleConnection) const {
  auto checked = [](HTTPResponse response) {
    if (response.status <= 0) throw AITransportError::badResponse(0, "No HTTP response");
    return response;
  };
  HTTPResponse response = checked(fetchData(request, retryStaleConnection));
  if (response.status != 401) return response;
  // The renewal reports no outcome. The token is simply read again and the request resent, even
  // when there is no callback or the token is unchanged.
  if (reauthenticate_) reauthenticate_();
  request.headers.set("Authorization", "Bearer " + (tokenProvider_ ? tokenProvider_() : std::string()));
  return checked(fetchData(request, retryStaleConnection));
}

std::string AIClient::createThread(const std::string& dialect, const std::string& schemaDigest) {
  HTTPRequest request = this->request("v1/agent/threads", "POST");
  request.body = nlohmann::ordered_json{{"dialect", dialect}, {"schema_digest", schemaDigest}}.dump();
  // Creating is not repeated after a lost connection: a second thread could be made.
  const HTTPResponse response = fetchDataWithReauth(request, false);
  if (response.status == 401) throw AITransportError::notAuthorized();
  // Only 200 is accepted; another 2xx status is treated as a failure.
  if (response.status != 200)
    throw AITransportError::badResponse(response.status, aierrors::parseErrorMessage(response.body));
  const auto body = nlohmann::json::parse(response.body);  // a parse failure is thrown as it is
  if (body.is_object())
    if (auto it = body.find("thread_id"); it != body.end() && it->is_string()) {
      auto id = it->get<std::string>();
      // The id must survive percent-encoding unchanged. An id such as "a/b" is refused here,
      // before it can be used in the path of a later request.
      if (id.empty() || url::pathSegment(id) != id)
        throw AITransportError::badResponse(response.status, "Invalid thread_id in response");
      return id;
    }
  throw AITransportError::badResponse(response.status, "Missing thread_id in response");
}

}  // namespace orvel
