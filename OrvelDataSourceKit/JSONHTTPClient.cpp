/*
 * Builds requests for a JSON REST service and turns each outcome into either a reply object or a
 * DataSourceError. The constructor fixes the base address, request() assembles a message without
 * sending it, and send() passes it to the shared session and judges the answer. Headers are copied
 * in when a request is built, so setHeader has no effect on requests made earlier. The member
 * lookups at the end let callers pick through a reply without exceptions.
 */
#include "OrvelDataSourceKit/JSONHTTPClient.h"

#include "OrvelPlatform/BoundedJSON.h"

#include <chrono>

#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelPlatform/URLText.h"

namespace orvel {

namespace {
constexpr auto kRequestTimeout = std::chrono::seconds(60);
using JSON = JSONHTTPClient::JSON;
}  // namespace

JSONHTTPClient::JSONHTTPClient(const ConnectionConfig& config, int defaultPort, std::string service,
                               ErrorMessage errorMessage, std::shared_ptr<HTTPSession> session)
    : service_(std::move(service)), errorMessage_(errorMessage), session_(std::move(session)) {
  // An empty host is treated like an absent one.
  if (!config.host || config.host->empty()) throw DataSourceError::connectionFailed("Missing host");
  const int port = config.port.value_or(defaultPort);
  const auto host = url::hostForURL(*config.host);
  if (!host || port < 0 || port > 65535) throw DataSourceError::connectionFailed("Invalid host/port");
  // Only an explicit `disable` gives plain HTTP; every other TLS mode uses https.
  const char* scheme = config.tlsMode == TLSMode::disable ? "http" : "https";
  baseURL_ = std::string(scheme) + "://" + *host + ":" + std::to_string(port);
}

void JSONHTTPClient::setHeader(std::string name, std::string value) {
  headers_.emplace_back(std::move(name), std::move(value));
}

HTTPRequest JSONHTTPClient::request(const std::string& method, const std::string& path, const Query& query,
                                    const std::optional<JSON>& jsonBody) const {
  HTTPRequest request;
  request.method = method;
  // The slash is added here, so `path` should not begin with one. Query pairs {a,1} and {b,2}
  // append "?a=1&b=2".
  request.url = baseURL_ + "/" + path;
  for (std::size_t i = 0; i < query.size(); ++i)
    request.url += (i == 0 ? "?" : "&") + query[i].first + "=" + query[i].second;
  request.timeout = kRequestTimeout;
  for (const auto& [name, value] : headers_) request.headers.set(name, value);
  if (jsonBody) {
    request.headers.set("Content-Type", "application/json");
    try {
      // dump() throws when a string holds invalid UTF-8; the catch keeps that within the
      // DataSourceError contract.
      request.body = jsonBody->dump();
    } catch (const JSON::exception& error) {
      throw DataSourceError::queryFailed(std::string("Could not encode request body: ") + error.what());
    }
  }
  return request;
}

JSON JSONHTTPClient::send(const HTTPRequest& request, std::stop_token stop) const {
  HTTPResponse response;
  try {
    response = session_->send(request, std::move(stop));
  } catch (const HTTPError& error) {
    // Cancellation is told apart from transport trouble so that a stopped request is not reported
    // as a broken connection.
    if (error.kind() == HTTPError::Kind::cancelled) throw DataSourceError::cancelled();
    throw DataSourceError::connectionFailed(error.what());
  }
  std::optional<JSON> reply;
  // A reply nested deeper than the limit is refused before it is built.
  auto bounded = parseBoundedJSON<JSON>(response.body);
  // This comes before the status check, so an over-nested body is reported this way even with a
  // failure status.
  if (!bounded)
    throw DataSourceError::queryFailed(service_ + " returned a reply nested more than " +
                                       std::to_string(kMaxJSONDepth) + " levels deep");
  auto parsed = std::move(*bounded);
  // Text that is not JSON, or JSON that is not an object, leaves `reply` empty; the error is
  // chosen below.
  if (!parsed.is_discarded() && parsed.is_object()) reply = std::move(parsed);
  // The status is judged before the missing reply: a 502 with an HTML page goes to errorMessage_
  // with a null reply, and only a 2xx status reaches the non-JSON error.
  if (response.status < 200 || response.status > 299)
    throw DataSourceError::queryFailed(errorMessage_(response.status, reply ? &*reply : nullptr));
  if (!reply)
    throw DataSourceError::queryFailed(service_ + " returned a non-JSON response (HTTP " +
                                       std::to_string(response.status) + ")");
  return std::move(*reply);
}

// The pointer refers into `object`, so it must not outlive it. A member whose value is JSON null
// still gives a non-null pointer.
const JSON* jsonMember(const JSON& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() ? &*it : nullptr;
}

const JSON* jsonObjectMember(const JSON& object, const char* key) {
  const JSON* value = jsonMember(object, key);
  return value && value->is_object() ? value : nullptr;
}

const JSON* jsonStringMember(const JSON& object, const char* key) {
  const JSON* value = jsonMember(object, key);
  return value && value->is_string() ? value : nullptr;
}

}  // namespace orvel
