#pragma once
// The JSON-over-HTTP requests of the stores that speak REST (Elasticsearch, Qdrant): one
// base address from the configuration, fixed headers, one reply per request that must be
// a JSON object. An immutable value once made; copies share the HTTP session. Failures are
// DataSourceError: a triggered stop token ends the request with `cancelled`, a transport
// failure is `connectionFailed`, an HTTP failure status or a reply that is no JSON object
// is `queryFailed`.
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelPlatform/HTTPSession.h"

namespace orvel {

class JSONHTTPClient {
 public:
  using JSON = nlohmann::ordered_json;
  using Query = std::vector<std::pair<std::string, std::string>>;
  // The text of an HTTP failure status, from the reply object when there is one.
  using ErrorMessage = std::string (*)(int status, const JSON* reply);

  // Reads host, port (`defaultPort` without one) and TLS mode; sends nothing. Throws
  // connectionFailed "Missing host" or "Invalid host/port". `service` names the store in
  // the text of a reply that is no JSON object.
  JSONHTTPClient(const ConnectionConfig& config, int defaultPort, std::string service, ErrorMessage errorMessage,
                 std::shared_ptr<HTTPSession> session);

  // Sent with every request; set before the client is shared.
  void setHeader(std::string name, std::string value);

  // `path` is appended to the base address after a "/"; caller texts in it must already
  // be path segments. Query values are appended as given.
  HTTPRequest request(const std::string& method, const std::string& path, const Query& query = {},
                      const std::optional<JSON>& jsonBody = std::nullopt) const;
  JSON send(const HTTPRequest& request, std::stop_token stop) const;

  // Scheme, host and port, e.g. "http://127.0.0.1:9200".
  const std::string& baseURL() const { return baseURL_; }

 private:
  std::string baseURL_;
  std::string service_;
  ErrorMessage errorMessage_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::shared_ptr<HTTPSession> session_;
};

// Members of a reply object: none when `object` is no object or has no such member (of
// that type).
const JSONHTTPClient::JSON* jsonMember(const JSONHTTPClient::JSON& object, const char* key);
const JSONHTTPClient::JSON* jsonObjectMember(const JSONHTTPClient::JSON& object, const char* key);
const JSONHTTPClient::JSON* jsonStringMember(const JSONHTTPClient::JSON& object, const char* key);

}  // namespace orvel
