/*
 * Builds Elasticsearch REST requests, sends them through one JSON client and picks the needed
 * members out of the replies. Searches and deletes by query share one query conversion, and
 * document writes share one refresh parameter. Paging keeps no state in the object: scroll() opens
 * a point in time, packs its id and the last hit's sort values into a token, and a later call
 * unpacks the token to continue. The query is sent anew with each page, so callers must pass the
 * same one along with the token until a page arrives without any.
 */
#include "OrvelDriverElasticsearch/ElasticsearchHTTPClient.h"

#include <chrono>

#include "OrvelPlatform/URLText.h"
#include "OrvelPlatform/Crypto.h"
#include "OrvelPlatform/BoundedJSON.h"

namespace orvel {

namespace {

using JSON = ElasticsearchJSON;
using url::pathSegment;

constexpr int kDefaultPort = 9200;
// Sent when a point in time is opened and again with each page, which renews it. A reader that
// pauses for longer than this between pages can find its point in time gone.
constexpr const char* kKeepAlive = "1m";

// Shared by every request that writes documents, so a search right after sees the change.
const ElasticsearchHTTPClient::Query& refreshTrue() {
  // Built once on first use, even if several threads arrive together, and then shared by
  // reference.
  static const ElasticsearchHTTPClient::Query query{{"refresh", "true"}};
  return query;
}

// The objects of reply["hits"]["hits"], in reply order.
std::vector<JSON> hitsOf(const JSON& reply) {
  std::vector<JSON> hits;
  const JSON* outer = jsonObjectMember(reply, "hits");
  const JSON* list = outer ? jsonMember(*outer, "hits") : nullptr;
  // A reply without a hits array counts as no hits, not as a failure.
  if (!list || !list->is_array()) return hits;
  for (const auto& hit : *list)
    if (hit.is_object()) hits.push_back(hit);
  return hits;
}

}  // namespace

// The static errorMessage() is handed over as a callback, so the JSON client can word failures in
// Elasticsearch's terms. The header is set in the body, once both members exist.
ElasticsearchHTTPClient::ElasticsearchHTTPClient(const ConnectionConfig& config, std::shared_ptr<HTTPSession> session)
    : http_(config, kDefaultPort, "Elasticsearch", &errorMessage, std::move(session)), authHeader_(authHeader(config)) {
  if (authHeader_) http_.setHeader(authHeader_->name, authHeader_->value);
}

// An API key wins over a user name when both are configured, and empty strings count as not set.
// The key is sent as it stands, while name and password are joined and encoded here: "user"
// without a password gives "user:" and so "Basic dXNlcjo=".
std::optional<ElasticsearchHTTPClient::Header> ElasticsearchHTTPClient::authHeader(const ConnectionConfig& config) {
  if (config.elasticsearchAPIKey && !config.elasticsearchAPIKey->empty())
    return Header{"Authorization", "ApiKey " + *config.elasticsearchAPIKey};
  if (config.username && !config.username->empty())
    return Header{"Authorization",
                  "Basic " + crypto::base64Encode(*config.username + ":" + config.password.value_or(""))};
  return std::nullopt;
}

// Handles both shapes of an error reply. A 404 with {"error": {"reason": "no such index"}} gives
// "HTTP 404: no such index", and a 405 with {"error": "not allowed"} gives "HTTP 405: not
// allowed". Without a body or a usable error, only the status remains.
std::string ElasticsearchHTTPClient::errorMessage(int status, const JSON* json) {
  const std::string prefix = "HTTP " + std::to_string(status);
  if (!json) return prefix;
  const JSON* error = jsonMember(*json, "error");
  if (!error) return prefix;
  if (const JSON* reason = jsonStringMember(*error, "reason")) return prefix + ": " + reason->get<std::string>();
  if (error->is_string()) return prefix + ": " + error->get<std::string>();
  return prefix;
}

std::vector<CollectionRef> ElasticsearchHTTPClient::listIndices(std::stop_token stop) const {
  const auto reply = http_.send(http_.request("GET", "_resolve/index/*"), std::move(stop));
  std::vector<CollectionRef> refs;
  // The resolve reply lists aliases and data streams in arrays of their own; only concrete indices
  // are read here. An entry without a string name is skipped.
  const JSON* indices = jsonMember(reply, "indices");
  if (!indices || !indices->is_array()) return refs;
  for (const auto& entry : *indices)
    if (const JSON* name = jsonStringMember(entry, "name")) refs.push_back({std::nullopt, name->get<std::string>()});
  return refs;
}

void ElasticsearchHTTPClient::createIndex(const std::string& name, const std::optional<JSON>& definition,
                                          std::stop_token stop) const {
  // Two calls rather than an empty body, so that no definition means a request without any
  // content.
  if (definition)
    http_.send(http_.request("PUT", pathSegment(name), {}, *definition), std::move(stop));
  else
    http_.send(http_.request("PUT", pathSegment(name)), std::move(stop));
}

void ElasticsearchHTTPClient::dropIndex(const std::string& name, std::stop_token stop) const {
  http_.send(http_.request("DELETE", pathSegment(name)), std::move(stop));
}

std::vector<JSON> ElasticsearchHTTPClient::search(const std::string& index, const OrvelDocument& query,
                                                  std::int64_t from, std::int64_t size, std::stop_token stop) const {
  // Elasticsearch by default refuses a search whose from + size exceeds 10,000; scroll() is the
  // way to read further.
  JSON body = {{"query", ElasticsearchWire::queryDSLBody(query)}, {"from", from}, {"size", size}};
  return hitsOf(http_.send(http_.request("POST", pathSegment(index) + "/_search", {}, body), std::move(stop)));
}

ElasticsearchScrollPage ElasticsearchHTTPClient::scroll(const std::string& index, const OrvelDocument& query,
                                                        const std::optional<std::string>& pageToken,
                                                        std::int64_t size, std::stop_token stop) const {
  std::string pitID;
  std::optional<JSON> searchAfter;
  // A missing token and an unreadable one take the same path: a fresh point in time, hence the
  // first page again. The stop token is copied for openPIT() because the page request below still
  // needs it.
  if (auto decoded = pageToken ? decodePageToken(*pageToken) : std::nullopt) {
    pitID = std::move(decoded->first);
    searchAfter = std::move(decoded->second);
  } else {
    pitID = openPIT(index, stop);
  }

  // "_doc" is the cheapest sort order and gives each hit the sort values that search_after needs.
  // JSON::array makes the sort a list holding one object, [{"_doc": "asc"}].
  JSON body = {{"query", ElasticsearchWire::queryDSLBody(query)},
               {"size", size},
               {"sort", JSON::array({{{"_doc", "asc"}}})},
               {"pit", {{"id", pitID}, {"keep_alive", kKeepAlive}}}};
  if (searchAfter) body["search_after"] = *searchAfter;
  // A failed page leaves the point in time to its keep-alive.
  ElasticsearchScrollPage page;
  // The path names no index because Elasticsearch takes it from the point in time and rejects a
  // request that gives both.
  page.hits = hitsOf(http_.send(http_.request("POST", "_search", {}, body), std::move(stop)));

  // Only a full page can have a successor. With a size of 500, 1200 documents give pages of 500,
  // 500 and 200, and the third ends the scroll; exactly 1000 give two full pages and then an empty
  // one that ends it. The emptiness test protects back() when size is 0.
  const bool full = !page.hits.empty() && static_cast<std::int64_t>(page.hits.size()) >= size;
  const JSON* sort = full ? jsonMember(page.hits.back(), "sort") : nullptr;
  // The point in time must stay open when a token is handed out, since the token refers to it.
  // Without one nobody could continue, so it is closed at once to free its resources on the
  // server.
  if (sort && sort->is_array())
    page.nextPageToken = encodePageToken(pitID, *sort);
  else
    closePIT(pitID);
  return page;
}

std::int64_t ElasticsearchHTTPClient::deleteByQuery(const std::string& index, const OrvelDocument& query,
                                                    std::stop_token stop) const {
  JSON body = {{"query", ElasticsearchWire::queryDSLBody(query)}};
  const auto reply = http_.send(http_.request("POST", pathSegment(index) + "/_delete_by_query", refreshTrue(), body), std::move(stop));
  const JSON* deleted = jsonMember(reply, "deleted");
  // A reply without a numeric count is reported as 0, not as a failure.
  if (!deleted || !deleted->is_number()) return 0;
  return deleted->is_number_float() ? static_cast<std::int64_t>(deleted->get<double>()) : deleted->get<std::int64_t>();
}

std::string ElasticsearchHTTPClient::indexDocument(const std::string& index, const std::optional<std::string>& id,
                                                   const JSON& source, std::stop_token stop) const {
  // With an id, PUT stores the document at that place and overwrites what is there; without one,
  // POST makes the server generate an id.
  const auto built = id ? http_.request("PUT", pathSegment(index) + "/_doc/" + pathSegment(*id), refreshTrue(), source)
                        : http_.request("POST", pathSegment(index) + "/_doc", refreshTrue(), source);
  const auto reply = http_.send(built, std::move(stop));
  const JSON* storedID = jsonStringMember(reply, "_id");
  // Fails rather than returning an empty id, although the document may already have been stored by
  // then.
  if (!storedID) throw DataSourceError::queryFailed("Elasticsearch did not return an _id for the indexed document");
  return storedID->get<std::string>();
}

void ElasticsearchHTTPClient::updateDocument(const std::string& index, const std::string& id, const JSON& patch,
                                             std::stop_token stop) const {
  // The "doc" wrapper asks for a partial update: fields missing from the patch keep their values,
  // and nested objects are merged.
  JSON body = {{"doc", patch}};
  http_.send(http_.request("POST", pathSegment(index) + "/_update/" + pathSegment(id), refreshTrue(), body), std::move(stop));
}

void ElasticsearchHTTPClient::deleteDocument(const std::string& index, const std::string& id,
                                             std::stop_token stop) const {
  http_.send(http_.request("DELETE", pathSegment(index) + "/_doc/" + pathSegment(id), refreshTrue()), std::move(stop));
}

// Any failure becomes false, cancellation included. The health status in the reply is not read, so
// a cluster reporting red still counts as reachable.
bool ElasticsearchHTTPClient::ping(std::stop_token stop) const noexcept {
  try {
    http_.send(http_.request("GET", "_cluster/health"), std::move(stop));
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<JSON> ElasticsearchHTTPClient::mappingDocument(const std::string& index, std::stop_token stop) const {
  const auto reply = http_.send(http_.request("GET", pathSegment(index) + "/_mapping"), std::move(stop));
  // The reply is keyed by concrete index name, so asking through an alias finds no entry. An index
  // without fields can still yield an empty object here, which differs from nullopt.
  auto entry = reply.find(index);
  if (entry == reply.end() || !entry->is_object()) return std::nullopt;
  const JSON* mappings = jsonObjectMember(*entry, "mappings");
  return mappings ? std::optional<JSON>(*mappings) : std::nullopt;
}

std::optional<JSON> ElasticsearchHTTPClient::analysisSettings(const std::string& index, std::stop_token stop) const {
  const auto reply = http_.send(http_.request("GET", pathSegment(index) + "/_settings"), std::move(stop));
  auto entry = reply.find(index);
  if (entry == reply.end() || !entry->is_object()) return std::nullopt;
  const JSON* settings = jsonObjectMember(*entry, "settings");
  // Analysis sits at reply[index]["settings"]["index"]["analysis"]; a gap at any level, or an
  // empty object at the end, gives nullopt.
  const JSON* own = settings ? jsonObjectMember(*settings, "index") : nullptr;
  const JSON* analysis = own ? jsonObjectMember(*own, "analysis") : nullptr;
  return analysis && !analysis->empty() ? std::optional<JSON>(*analysis) : std::nullopt;
}

std::map<std::string, std::string> ElasticsearchHTTPClient::mapping(const std::string& index,
                                                                    std::stop_token stop) const {
  const auto mappings = mappingDocument(index, std::move(stop));
  // Only the "properties" part describes fields; other mapping options are left out of the
  // flattened result.
  const JSON* properties = mappings ? jsonObjectMember(*mappings, "properties") : nullptr;
  if (!properties) return {};
  return ElasticsearchWire::flattenMapping(*properties);
}

std::string ElasticsearchHTTPClient::openPIT(const std::string& index, std::stop_token stop) const {
  const auto reply = http_.send(http_.request("POST", pathSegment(index) + "/_pit", {{"keep_alive", kKeepAlive}}), std::move(stop));
  const JSON* id = jsonStringMember(reply, "id");
  // Without an id no page could be requested, so this is an error and not an empty result.
  if (!id) throw DataSourceError::queryFailed("Elasticsearch did not return a point-in-time id");
  return id->get<std::string>();
}

void ElasticsearchHTTPClient::closePIT(const std::string& pitID) const noexcept {
  try {
    // Sent with an empty stop token, so cancelling the query does not interrupt the cleanup.
    http_.send(http_.request("DELETE", "_pit", {}, JSON{{"id", pitID}}), {});
  } catch (...) {
    // The point in time expires with its keep-alive.
  }
}

std::string ElasticsearchHTTPClient::encodePageToken(const std::string& pitID, const JSON& searchAfter) {
  // Base64 turns the JSON into one opaque string. For the id "p" and sort values [499] the text
  // encoded is {"pit_id":"p","search_after":[499]}.
  return crypto::base64Encode(JSON{{"pit_id", pitID}, {"search_after", searchAfter}}.dump());
}

std::optional<std::pair<std::string, JSON>> ElasticsearchHTTPClient::decodePageToken(const std::string& token) {
  const auto text = crypto::base64Decode(token);
  if (!text) return std::nullopt;
  // The false argument turns off parse exceptions, so malformed text comes back as a discarded
  // value and ends as nullopt like the other bad forms.
  auto json = JSON::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const JSON* pitID = jsonStringMember(json, "pit_id");
  const JSON* searchAfter = jsonMember(json, "search_after");
  // Both parts are required: an id alone would restart at the first hit, and sort values alone
  // have no point in time to apply to.
  if (!pitID || !searchAfter || !searchAfter->is_array()) return std::nullopt;
  return std::pair{pitID->get<std::string>(), *searchAfter};
}

}  // namespace orvel
