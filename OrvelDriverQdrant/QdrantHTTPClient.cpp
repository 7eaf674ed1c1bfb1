/*
 * Turns every operation into one JSON request and reads the reply leniently. A method builds its
 * body, hands path, query and body to http_, then picks what it needs through lookups that give
 * null for a member that is absent or of another type. A reply of unexpected shape therefore ends
 * as an empty or partial result, while a failed request leaves as an exception that only ping()
 * swallows. Scroll pages are chained through a text token written by encodeOffset and read back by
 * decodeOffset, so those two must change together.
 */
#include "OrvelDriverQdrant/QdrantHTTPClient.h"

#include <charconv>
#include <chrono>

#include "OrvelPlatform/URLText.h"
#include "OrvelPlatform/BoundedJSON.h"

namespace orvel {

namespace {

using JSON = QdrantJSON;
using url::pathSegment;

constexpr int kDefaultPort = 6333;

// Writes answer only once they have been applied.
const QdrantHTTPClient::Query& waitForResult() {
  // Built on the first call and then shared by reference; the language runs this initialisation
  // once even when several threads arrive together.
  static const QdrantHTTPClient::Query query{{"wait", "true"}};
  return query;
}

// The result points into `object`, so the caller must keep the parsed reply alive while using it.
// `is` is the type test to apply, such as &JSON::is_string.
const JSON* typedMember(const JSON& object, const char* key, bool (JSON::*is)() const noexcept) {
  const JSON* value = jsonMember(object, key);
  return value && (value->*is)() ? value : nullptr;
}

const JSON* objectMember(const JSON& object, const char* key) { return typedMember(object, key, &JSON::is_object); }
const JSON* stringMember(const JSON& object, const char* key) { return typedMember(object, key, &JSON::is_string); }
const JSON* numberMember(const JSON& object, const char* key) { return typedMember(object, key, &JSON::is_number); }

// numberMember accepts floats too, so a size written as 384.0 is read as 384; a fraction is cut
// off, not rounded.
std::int64_t asInteger(const JSON& number) {
  return number.is_number_float() ? static_cast<std::int64_t>(number.get<double>()) : number.get<std::int64_t>();
}

// An empty array passes. One element of another type rejects the whole array, so callers can treat
// each element as an object without testing again.
bool isArrayOfObjects(const JSON* value) {
  if (!value || !value->is_array()) return false;
  for (const auto& element : *value)
    if (!element.is_object()) return false;
  return true;
}

// Only the collection name goes through pathSegment. `rest` is appended untouched and must bring
// its own leading slash: "docs" with "/points" gives "collections/docs/points".
std::string collectionPath(const std::string& collection, const char* rest = "") {
  return "collections/" + pathSegment(collection) + rest;
}

}  // namespace

QdrantHTTPClient::QdrantHTTPClient(const ConnectionConfig& config, std::shared_ptr<HTTPSession> session)
    : http_(config, kDefaultPort, "Qdrant", &errorMessage, std::move(session)) {
  // An empty password counts as no key, so the header is left out instead of being sent blank.
  if (config.password && !config.password->empty()) http_.setHeader("api-key", *config.password);
}

// Handed to http_ by the constructor to word failures. With status 404, a body of
// {"status":{"error":"Not found"}} gives "HTTP 404: Not found", {"status":"busy"} gives "HTTP 404:
// busy", and anything else just "HTTP 404".
std::string QdrantHTTPClient::errorMessage(int status, const JSON* json) {
  std::string text = "HTTP " + std::to_string(status);
  if (!json) return text;
  const JSON* statusMember = jsonMember(*json, "status");
  if (!statusMember) return text;
  if (const JSON* error = stringMember(*statusMember, "error")) return text + ": " + error->get<std::string>();
  if (statusMember->is_string()) return text + ": " + statusMember->get<std::string>();
  return text;
}

std::vector<CollectionRef> QdrantHTTPClient::listCollections(std::stop_token stop) const {
  // Kept in a local because the pointers below refer into it.
  const auto reply = http_.send(http_.request("GET", "collections"), std::move(stop));
  std::vector<CollectionRef> refs;
  const JSON* result = objectMember(reply, "result");
  const JSON* collections = result ? jsonMember(*result, "collections") : nullptr;
  if (!isArrayOfObjects(collections)) return refs;
  for (const auto& entry : *collections)
    if (const JSON* name = stringMember(entry, "name")) refs.push_back({std::nullopt, name->get<std::string>()});
  return refs;
}

void QdrantHTTPClient::createCollection(const std::string& name, std::int64_t vectorSize, const std::string& distance,
                                        std::stop_token stop) const {
  // An unnamed vector puts size and distance directly under "vectors"; collectionInfo tells the
  // two layouts apart by exactly this.
  JSON body = {{"vectors", {{"size", vectorSize}, {"distance", distance}}}};
  http_.send(http_.request("PUT", collectionPath(name), {}, body), std::move(stop));
}

void QdrantHTTPClient::createCollection(const std::string& name,
                                        const std::vector<std::pair<std::string, QdrantVectorParams>>& namedVectors,
                                        std::stop_token stop) const {
  // Made an object explicitly, so an empty list sends {} and not null. A name given twice keeps
  // its last parameters.
  JSON vectors = JSON::object();
  for (const auto& [vectorName, params] : namedVectors)
    vectors[vectorName] = {{"size", params.size}, {"distance", params.distance}};
  JSON body = {{"vectors", std::move(vectors)}};
  http_.send(http_.request("PUT", collectionPath(name), {}, body), std::move(stop));
}

std::vector<JSON> QdrantHTTPClient::search(const std::string& collection, const std::vector<float>& vector,
                                           const std::optional<OrvelDocument>& filter, std::int64_t topK,
                                           std::optional<double> scoreThreshold, std::stop_token stop) const {
  JSON components = JSON::array();
  // Widening to double is exact: 0.1f goes in as roughly 0.100000001, the value the float really
  // holds.
  for (float component : vector) components.push_back(static_cast<double>(component));
  JSON body = {{"vector", components}, {"limit", topK}, {"with_payload", true}, {"with_vector", false}};
  if (filter) body["filter"] = filter->toJSON();
  // Tests whether a threshold was given, not its value, so a threshold of 0 is still sent.
  if (scoreThreshold) body["score_threshold"] = *scoreThreshold;
  const auto reply = http_.send(http_.request("POST", collectionPath(collection, "/points/search"), {}, body), std::move(stop));
  const JSON* result = jsonMember(reply, "result");
  if (!isArrayOfObjects(result)) return {};
  return {result->begin(), result->end()};
}

QdrantScrollPage QdrantHTTPClient::scroll(const std::string& collection, const std::optional<OrvelDocument>& filter,
                                          const std::optional<std::string>& pageToken, std::int64_t limit,
                                          bool withVector, std::stop_token stop) const {
  JSON body = {{"limit", limit}, {"with_payload", true}, {"with_vector", withVector}};
  if (filter) body["filter"] = filter->toJSON();
  // The first page has no token; leaving the offset out starts at the beginning of the collection.
  if (pageToken) body["offset"] = decodeOffset(*pageToken);
  const auto reply = http_.send(http_.request("POST", collectionPath(collection, "/points/scroll"), {}, body), std::move(stop));
  QdrantScrollPage page;
  const JSON* result = objectMember(reply, "result");
  if (!result) return page;
  if (const JSON* points = jsonMember(*result, "points"); isArrayOfObjects(points)) page.points.assign(points->begin(), points->end());
  // The token is read independently of the points, so a page can be empty and still have a
  // successor. Callers must detect the end by the missing token, not by the number of points.
  if (const JSON* next = jsonMember(*result, "next_page_offset"); next && !next->is_null()) page.nextPageToken = encodeOffset(*next);
  return page;
}

void QdrantHTTPClient::upsertPoint(const std::string& collection, const JSON& id, const JSON& vector,
                                   const std::optional<JSON>& payload, std::stop_token stop) const {
  JSON point = {{"id", id}, {"vector", vector}};
  // Without a payload the member is omitted, which differs from sending an explicit null.
  if (payload) point["payload"] = *payload;
  JSON body = {{"points", JSON::array({point})}};
  http_.send(http_.request("PUT", collectionPath(collection, "/points"), waitForResult(), body), std::move(stop));
}

// POST on this path merges: payload keys that are not mentioned keep their values. PUT on the same
// path would replace the whole payload.
void QdrantHTTPClient::setPayload(const std::string& collection, const JSON& id, const JSON& payload,
                                  std::stop_token stop) const {
  JSON body = {{"payload", payload}, {"points", JSON::array({id})}};
  http_.send(http_.request("POST", collectionPath(collection, "/points/payload"), waitForResult(), body), std::move(stop));
}

void QdrantHTTPClient::updateVectors(const std::string& collection, const JSON& id, const JSON& vector,
                                     std::stop_token stop) const {
  // The brace levels matter: the outer pair is the list, the next one the point. With one level
  // fewer this would become an array of two pairs instead of one object.
  JSON body = {{"points", JSON::array({{{"id", id}, {"vector", vector}}})}};
  http_.send(http_.request("PUT", collectionPath(collection, "/points/vectors"), waitForResult(), body), std::move(stop));
}

QdrantCollectionInfo QdrantHTTPClient::collectionInfo(const std::string& name, std::stop_token stop) const {
  const auto reply = http_.send(http_.request("GET", collectionPath(name)), std::move(stop));
  QdrantCollectionInfo info;
  const JSON* result = objectMember(reply, "result");
  if (!result) return info;
  if (const JSON* count = numberMember(*result, "points_count")) info.pointsCount = asInteger(*count);
  // Walks down config, params, vectors; the first missing step leaves null and skips the rest,
  // while a points count already read is still returned.
  const JSON* vectors = result;
  for (const char* step : {"config", "params", "vectors"})
    if (vectors) vectors = objectMember(*vectors, step);
  if (!vectors) return info;
  const JSON* description = vectors;
  // A numeric "size" marks the unnamed layout. A named vector that happens to be called "size"
  // holds an object, so it still takes the named branch.
  if (!numberMember(*vectors, "size")) {
    // Named vectors: the first that is described stands for the collection.
    description = nullptr;
    for (const auto& [vectorName, value] : vectors->items()) {
      if (!value.is_object()) continue;
      const JSON* size = numberMember(value, "size");
      const JSON* distance = stringMember(value, "distance");
      // Listing needs both members, but the description below takes the first object even if it is
      // incomplete. With image (512, Dot) before text (384, Cosine), both are listed and
      // vectorSize becomes 512.
      if (size && distance)
        info.namedVectors.emplace_back(vectorName, QdrantVectorParams{asInteger(*size), distance->get<std::string>()});
      if (!description) description = &value;
    }
    if (!description) return info;
  }
  if (const JSON* size = numberMember(*description, "size")) info.vectorSize = asInteger(*size);
  if (const JSON* distance = stringMember(*description, "distance")) info.distance = distance->get<std::string>();
  return info;
}

// Shares its endpoint with deleteByIDs; the body member, "filter" or "points", decides which
// points go.
void QdrantHTTPClient::deleteByFilter(const std::string& collection, const JSON& filter, std::stop_token stop) const {
  JSON body = {{"filter", filter}};
  http_.send(http_.request("POST", collectionPath(collection, "/points/delete"), waitForResult(), body), std::move(stop));
}

void QdrantHTTPClient::deleteByIDs(const std::string& collection, const std::vector<JSON>& ids,
                                   std::stop_token stop) const {
  JSON body = {{"points", ids}};
  http_.send(http_.request("POST", collectionPath(collection, "/points/delete"), waitForResult(), body), std::move(stop));
}

bool QdrantHTTPClient::ping(std::stop_token stop) const noexcept {
  // The function is noexcept, so an escaping exception would end the process. Cancellation also
  // comes back as false.
  try {
    http_.send(http_.request("GET", "collections"), std::move(stop));
    return true;
  } catch (...) {
    return false;
  }
}

// The prefix preserves the JSON type, since point ids may be numbers or text: 42 becomes "n:42"
// and "42" becomes "s:42".
std::string QdrantHTTPClient::encodeOffset(const JSON& offset) {
  if (offset.is_string()) return "s:" + offset.get<std::string>();
  if (offset.is_number()) return "n:" + offset.dump();
  return "s:" + offset.dump();
}

JSON QdrantHTTPClient::decodeOffset(const std::string& token) {
  if (token.starts_with("n:")) {
    std::string_view digits = std::string_view(token).substr(2);
    // from_chars does not accept a leading plus sign, so "n:+7" is stripped to "7" first.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::int64_t value = 0;
    const char* end = digits.data() + digits.size();
    // from_chars takes a leading "-" only, so "+-1" and "--1" are refused.
    if (!digits.empty() && !std::string_view(token).substr(2).starts_with("+-")) {
      auto [stop, error] = std::from_chars(digits.data(), end, value);
      // The number counts only if every character was consumed. "n:12" yields 12, while "n:12x"
      // and "n:" fall through and return the whole token as text, prefix included.
      if (error == std::errc() && stop == end) return value;
    }
    return token;
  }
  if (token.starts_with("s:")) return token.substr(2);
  // A token without a known prefix is used as a text offset unchanged.
  return token;
}

}  // namespace orvel
