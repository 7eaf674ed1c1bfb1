#include "OrvelDriverQdrant/QdrantHTTPClient.h"

#include <charconv>
#include <chrono>

#include "OrvelPlatform/URLText.h"
#include "OrvelPlatform/BoundedJSON.h"

namespace orvel {

namespace {

using JSON = QdrantJSON;
using url::pathSegment;

constexpr auto kRequestTimeout = std::chrono::seconds(60);
constexpr int kDefaultPort = 6333;

// Writes answer only once they have been applied.
const QdrantHTTPClient::Query& waitForResult() {
  static const QdrantHTTPClient::Query query{{"wait", "true"}};
  return query;
}

const JSON* member(const JSON& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() ? &*it : nullptr;
}

const JSON* typedMember(const JSON& object, const char* key, bool (JSON::*is)() const noexcept) {
  const JSON* value = member(object, key);
  return value && (value->*is)() ? value : nullptr;
}

const JSON* objectMember(const JSON& object, const char* key) { return typedMember(object, key, &JSON::is_object); }
const JSON* stringMember(const JSON& object, const char* key) { return typedMember(object, key, &JSON::is_string); }
const JSON* numberMember(const JSON& object, const char* key) { return typedMember(object, key, &JSON::is_number); }

std::int64_t asInteger(const JSON& number) {
  return number.is_number_float() ? static_cast<std::int64_t>(number.get<double>()) : number.get<std::int64_t>();
}

bool isArrayOfObjects(const JSON* value) {
  if (!value || !value->is_array()) return false;
  for (const auto& element : *value)
    if (!element.is_object()) return false;
  return true;
}

std::string collectionPath(const std::string& collection, const char* rest = "") {
  return "collections/" + pathSegment(collection) + rest;
}

}  // namespace

QdrantHTTPClient::QdrantHTTPClient(const ConnectionConfig& config, std::shared_ptr<HTTPSession> session)
    : session_(std::move(session)) {
  if (!config.host || config.host->empty()) throw DataSourceError::connectionFailed("Missing host");
  const int port = config.port.value_or(kDefaultPort);
  const auto host = url::hostForURL(*config.host);
  if (!host || port < 0 || port > 65535) throw DataSourceError::connectionFailed("Invalid host/port");
  const char* scheme = config.tlsMode == TLSMode::disable ? "http" : "https";
  baseURL_ = std::string(scheme) + "://" + *host + ":" + std::to_string(port);
  apiKey_ = config.password;
}

HTTPRequest QdrantHTTPClient::request(const std::string& method, const std::string& path, const Query& query,
                                      const std::optional<JSON>& jsonBody) const {
  HTTPRequest request;
  request.method = method;
  request.url = baseURL_ + "/" + path;
  for (std::size_t i = 0; i < query.size(); ++i)
    request.url += (i == 0 ? "?" : "&") + query[i].first + "=" + query[i].second;
  request.timeout = kRequestTimeout;
  if (apiKey_ && !apiKey_->empty()) request.headers.set("api-key", *apiKey_);
  if (jsonBody) {
    request.headers.set("Content-Type", "application/json");
    try {
      request.body = jsonBody->dump();
    } catch (const JSON::exception& error) {
      throw DataSourceError::queryFailed(std::string("Could not encode request body: ") + error.what());
    }
  }
  return request;
}

JSON QdrantHTTPClient::send(const HTTPRequest& request, std::stop_token stop) const {
  HTTPResponse response;
  try {
    response = session_->send(request, std::move(stop));
  } catch (const HTTPError& error) {
    if (error.kind() == HTTPError::Kind::cancelled) throw DataSourceError::cancelled();
    throw DataSourceError::connectionFailed(error.what());
  }
  std::optional<JSON> reply;
  auto bounded = parseBoundedJSON<JSON>(response.body);
  if (!bounded)
    throw DataSourceError::queryFailed("Qdrant returned a reply nested more than " + std::to_string(kMaxJSONDepth) +
                                       " levels deep");
  auto parsed = std::move(*bounded);
  if (!parsed.is_discarded() && parsed.is_object()) reply = std::move(parsed);
  if (response.status < 200 || response.status > 299)
    throw DataSourceError::queryFailed(errorMessage(response.status, reply ? &*reply : nullptr));
  if (!reply)
    throw DataSourceError::queryFailed("Qdrant returned a non-JSON response (HTTP " + std::to_string(response.status) +
                                       ")");
  return std::move(*reply);
}

std::string QdrantHTTPClient::errorMessage(int status, const JSON* json) {
  std::string text = "HTTP " + std::to_string(status);
  if (!json) return text;
  const JSON* statusMember = member(*json, "status");
  if (!statusMember) return text;
  if (const JSON* error = stringMember(*statusMember, "error")) return text + ": " + error->get<std::string>();
  if (statusMember->is_string()) return text + ": " + statusMember->get<std::string>();
  return text;
}

std::vector<CollectionRef> QdrantHTTPClient::listCollections(std::stop_token stop) const {
  const auto reply = send(request("GET", "collections"), std::move(stop));
  std::vector<CollectionRef> refs;
  const JSON* result = objectMember(reply, "result");
  const JSON* collections = result ? member(*result, "collections") : nullptr;
  if (!isArrayOfObjects(collections)) return refs;
  for (const auto& entry : *collections)
    if (const JSON* name = stringMember(entry, "name")) refs.push_back({std::nullopt, name->get<std::string>()});
  return refs;
}

void QdrantHTTPClient::createCollection(const std::string& name, std::int64_t vectorSize, const std::string& distance,
                                        std::stop_token stop) const {
  JSON body = {{"vectors", {{"size", vectorSize}, {"distance", distance}}}};
  send(request("PUT", collectionPath(name), {}, body), std::move(stop));
}

std::vector<JSON> QdrantHTTPClient::search(const std::string& collection, const std::vector<float>& vector,
                                           const std::optional<OrvelDocument>& filter, std::int64_t topK,
                                           std::optional<double> scoreThreshold, std::stop_token stop) const {
  JSON components = JSON::array();
  for (float component : vector) components.push_back(static_cast<double>(component));
  JSON body = {{"vector", components}, {"limit", topK}, {"with_payload", true}, {"with_vector", false}};
  if (filter) body["filter"] = filter->toJSON();
  if (scoreThreshold) body["score_threshold"] = *scoreThreshold;
  const auto reply = send(request("POST", collectionPath(collection, "/points/search"), {}, body), std::move(stop));
  const JSON* result = member(reply, "result");
  if (!isArrayOfObjects(result)) return {};
  return {result->begin(), result->end()};
}

QdrantScrollPage QdrantHTTPClient::scroll(const std::string& collection, const std::optional<OrvelDocument>& filter,
                                          const std::optional<std::string>& pageToken, std::int64_t limit,
                                          bool withVector, std::stop_token stop) const {
  JSON body = {{"limit", limit}, {"with_payload", true}, {"with_vector", withVector}};
  if (filter) body["filter"] = filter->toJSON();
  if (pageToken) body["offset"] = decodeOffset(*pageToken);
  const auto reply = send(request("POST", collectionPath(collection, "/points/scroll"), {}, body), std::move(stop));
  QdrantScrollPage page;
  const JSON* result = objectMember(reply, "result");
  if (!result) return page;
  if (const JSON* points = member(*result, "points"); isArrayOfObjects(points)) page.points.assign(points->begin(), points->end());
  if (const JSON* next = member(*result, "next_page_offset"); next && !next->is_null()) page.nextPageToken = encodeOffset(*next);
  return page;
}

void QdrantHTTPClient::upsertPoint(const std::string& collection, const JSON& id, const std::vector<double>& vector,
                                   const std::optional<JSON>& payload, std::stop_token stop) const {
  JSON point = {{"id", id}, {"vector", vector}};
  if (payload) point["payload"] = *payload;
  JSON body = {{"points", JSON::array({point})}};
  send(request("PUT", collectionPath(collection, "/points"), waitForResult(), body), std::move(stop));
}

void QdrantHTTPClient::setPayload(const std::string& collection, const JSON& id, const JSON& payload,
                                  std::stop_token stop) const {
  JSON body = {{"payload", payload}, {"points", JSON::array({id})}};
  send(request("POST", collectionPath(collection, "/points/payload"), waitForResult(), body), std::move(stop));
}

QdrantCollectionInfo QdrantHTTPClient::collectionInfo(const std::string& name, std::stop_token stop) const {
  const auto reply = send(request("GET", collectionPath(name)), std::move(stop));
  QdrantCollectionInfo info;
  const JSON* result = objectMember(reply, "result");
  if (!result) return info;
  if (const JSON* count = numberMember(*result, "points_count")) info.pointsCount = asInteger(*count);
  const JSON* vectors = result;
  for (const char* step : {"config", "params", "vectors"})
    if (vectors) vectors = objectMember(*vectors, step);
  if (!vectors) return info;
  const JSON* description = vectors;
  if (!numberMember(*vectors, "size")) {
    // Named vectors: the first that is described stands for the collection.
    description = nullptr;
    for (const auto& [vectorName, value] : vectors->items())
      if (value.is_object()) {
        description = &value;
        break;
      }
    if (!description) return info;
  }
  if (const JSON* size = numberMember(*description, "size")) info.vectorSize = asInteger(*size);
  if (const JSON* distance = stringMember(*description, "distance")) info.distance = distance->get<std::string>();
  return info;
}

void QdrantHTTPClient::deleteByFilter(const std::string& collection, const JSON& filter, std::stop_token stop) const {
  JSON body = {{"filter", filter}};
  send(request("POST", collectionPath(collection, "/points/delete"), waitForResult(), body), std::move(stop));
}

void QdrantHTTPClient::deleteByIDs(const std::string& collection, const std::vector<JSON>& ids,
                                   std::stop_token stop) const {
  JSON body = {{"points", ids}};
  send(request("POST", collectionPath(collection, "/points/delete"), waitForResult(), body), std::move(stop));
}

bool QdrantHTTPClient::ping(std::stop_token stop) const noexcept {
  try {
    send(request("GET", "collections"), std::move(stop));
    return true;
  } catch (...) {
    return false;
  }
}

std::string QdrantHTTPClient::encodeOffset(const JSON& offset) {
  if (offset.is_string()) return "s:" + offset.get<std::string>();
  if (offset.is_number()) return "n:" + offset.dump();
  return "s:" + offset.dump();
}

JSON QdrantHTTPClient::decodeOffset(const std::string& token) {
  if (token.starts_with("n:")) {
    std::string_view digits = std::string_view(token).substr(2);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::int64_t value = 0;
    const char* end = digits.data() + digits.size();
    // from_chars takes a leading "-" only, so "+-1" and "--1" are refused.
    if (!digits.empty() && !std::string_view(token).substr(2).starts_with("+-")) {
      auto [stop, error] = std::from_chars(digits.data(), end, value);
      if (error == std::errc() && stop == end) return value;
    }
    return token;
  }
  if (token.starts_with("s:")) return token.substr(2);
  return token;
}

}  // namespace orvel
