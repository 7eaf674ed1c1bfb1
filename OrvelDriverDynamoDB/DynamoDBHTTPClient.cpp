/*
 * Carries out DynamoDB operations as signed JSON POSTs and turns the replies into JSON values or
 * DriverError. The constructor settles region, credentials and endpoint once, and the public
 * operations then only build a body and read fields out of the reply. They all go through send,
 * which encodes, signs, transmits and checks in that order. Transport failures become
 * connectionFailed or cancelled, while statuses outside 200 to 299 go through mapError and become
 * queryFailed. Paging is left to the caller in executeStatement, but listTables follows it to the
 * end.
 */
#include "OrvelDriverDynamoDB/DynamoDBHTTPClient.h"

#include <algorithm>
#include <chrono>

#include "OrvelPlatform/BoundedJSON.h"
#include "OrvelPlatform/URLText.h"

namespace orvel {

namespace {

// Applies to one request, so listTables can take longer than this in total when it needs several
// pages.
constexpr auto kRequestTimeout = std::chrono::seconds(60);
constexpr int kDefaultPort = 8000;  // DynamoDB Local's

// The region is spliced into a host name, so a dot, slash or space must not get through. The empty
// check is needed because all_of is true for an empty range.
bool isRegionText(std::string_view region) {
  return !region.empty() && std::all_of(region.begin(), region.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string endpointFor(const ConnectionConfig& config, const std::string& region) {
  if (config.host && !config.host->empty()) {
    const int port = config.port.value_or(kDefaultPort);
    const auto host = url::hostForURL(*config.host);
    if (!host || port < 1 || port > 65535) throw DriverError::connectionFailed("Invalid host/port");
    const char* scheme = config.tlsMode == TLSMode::disable ? "http" : "https";
    return std::string(scheme) + "://" + *host + ":" + std::to_string(port);
  }
  if (!isRegionText(region)) throw DriverError::connectionFailed("Invalid AWS region: " + region);
  // The China partition has a domain of its own.
  const char* domain = region.starts_with("cn-") ? ".amazonaws.com.cn" : ".amazonaws.com";
  return "https://dynamodb." + region + domain;
}

// The pointer refers into `object`, which must outlive it. Null covers both a missing key and a
// value of another type.
const DynamoDBJSON* stringMember(const DynamoDBJSON& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &*it : nullptr;
}

// The text is "name: message", and the HTTP status fills in for whichever part the reply lacks.
// Status 400 without a JSON object therefore reads "HTTP 400: HTTP 400".
DriverError mapError(int status, const std::optional<DynamoDBJSON>& reply) {
  const std::string statusText = "HTTP " + std::to_string(status);
  std::optional<std::string> name;
  std::string message = statusText;
  if (reply) {
    if (const auto* type = stringMember(*reply, "__type")) {
      // The last non-empty piece of "com.amazonaws.dynamodb.v20120810#ResourceNotFoundException".
      std::string piece, last;
      for (char c : type->get_ref<const std::string&>()) {
        if (c != '#') {
          piece += c;
          continue;
        }
        // Empty pieces never replace `last`, so a trailing "#" keeps the name in front of it.
        if (!piece.empty()) last = piece;
        piece.clear();
      }
      // The final piece has no "#" behind it to store it, so it is taken here.
      if (!piece.empty()) last = piece;
      if (!last.empty()) name = last;
    }
    // The capitalised key is tried first, and the lower-case one counts only when that is missing
    // or not a string.
    if (const auto* upper = stringMember(*reply, "Message"))
      message = upper->get<std::string>();
    else if (const auto* lower = stringMember(*reply, "message"))
      message = lower->get<std::string>();
  }
  return DriverError::queryFailed(name.value_or(statusText) + ": " + message, status);
}

}  // namespace

DynamoDBHTTPClient::DynamoDBHTTPClient(const ConnectionConfig& config, std::shared_ptr<HTTPSession> session)
    : session_(std::move(session)) {
  if (!config.awsAccessKeyID || config.awsAccessKeyID->empty() || !config.awsSecretAccessKey ||
      config.awsSecretAccessKey->empty())
    throw DriverError::connectionFailed("Missing AWS access key / secret access key");
  // A region is needed even with a custom host, because the signature includes it.
  region_ = config.awsRegion && !config.awsRegion->empty() ? *config.awsRegion : "us-east-1";
  credentials_ = {*config.awsAccessKeyID, *config.awsSecretAccessKey, config.awsSessionToken};
  // Must follow the assignment of region_, which the endpoint is built from.
  baseURL_ = endpointFor(config, region_);
}

// On success the result is an object in every case: a 2xx reply that is not a JSON object comes
// back as {}, so callers can look up keys straight away.
DynamoDBJSON DynamoDBHTTPClient::send(const std::string& target, const DynamoDBJSON& body, std::stop_token stop) const {
  HTTPRequest request;
  request.method = "POST";
  request.url = baseURL_;
  request.timeout = kRequestTimeout;
  request.headers.set("Content-Type", "application/x-amz-json-1.0");
  request.headers.set("X-Amz-Target", target);
  try {
    // dump throws on strings that are not valid UTF-8, such as a statement with a stray byte. The
    // error is raised before anything is sent.
    request.body = body.dump();
  } catch (const nlohmann::json::exception& error) {
    throw DriverError::queryFailed(std::string("Could not encode request body: ") + error.what());
  }
  // Signing has to come after the body is final, since the signature covers a hash of it. A later
  // change to the body would make the service refuse the request.
  SigV4Signer::sign(request, request.body, credentials_, region_, "dynamodb", std::chrono::system_clock::now());
  // The HTTP layer would leave a default port out of Host, which must match the signed value.
  if (auto host = SigV4Signer::hostValue(request.url)) request.headers.set("Host", *host);

  HTTPResponse response;
  try {
    response = session_->send(request, std::move(stop));
  } catch (const HTTPError& error) {
    // Cancellation is kept apart from connection failures so that a caller can tell a stopped
    // request from a broken one.
    if (error.kind() == HTTPError::Kind::cancelled) throw DriverError::cancelled();
    throw DriverError::connectionFailed(error.what());
  }

  std::optional<DynamoDBJSON> reply;
  // An empty result means the nesting was too deep, while text that is not JSON comes back as a
  // discarded value. The depth check runs before the status is looked at, so it also applies to
  // error replies.
  auto bounded = parseBoundedJSON<DynamoDBJSON>(response.body);
  if (!bounded)
    throw DriverError::queryFailed("DynamoDB returned a reply nested more than " + std::to_string(kMaxJSONDepth) +
                                       " levels deep");
  auto parsed = std::move(*bounded);
  if (!parsed.is_discarded() && parsed.is_object()) reply = std::move(parsed);
  if (response.status >= 200 && response.status <= 299) return reply ? std::move(*reply) : DynamoDBJSON::object();
  throw mapError(response.status, reply);
}

// To go on, the caller passes page.nextToken back with the same statement. A page without a token
// is the last one.
DynamoDBHTTPClient::StatementPage DynamoDBHTTPClient::executeStatement(const std::string& statement,
                                                                       const std::optional<std::string>& nextToken,
                                                                       std::optional<int> limit,
                                                                       std::stop_token stop) const {
  DynamoDBJSON body = {{"Statement", statement}};
  if (nextToken) body["NextToken"] = *nextToken;
  if (limit) body["Limit"] = *limit;
  const auto reply = send("DynamoDB_20120810.ExecuteStatement", body, std::move(stop));

  StatementPage page;
  // Items are taken all or not at all: a single element that is not an object leaves the page
  // empty, so readers of `items` can rely on objects.
  if (auto items = reply.find("Items"); items != reply.end() && items->is_array() &&
                                        std::all_of(items->begin(), items->end(), [](const auto& i) { return i.is_object(); }))
    page.items.assign(items->begin(), items->end());
  if (const auto* token = stringMember(reply, "NextToken")) page.nextToken = token->get<std::string>();
  return page;
}

std::vector<std::string> DynamoDBHTTPClient::listTables(std::stop_token stop) const {
  std::vector<std::string> names;
  std::optional<std::string> startName;
  while (true) {
    DynamoDBJSON body = DynamoDBJSON::object();
    if (startName) body["ExclusiveStartTableName"] = *startName;
    // The token is copied rather than moved because the next pass needs it again.
    const auto reply = send("DynamoDB_20120810.ListTables", body, stop);
    if (auto page = reply.find("TableNames"); page != reply.end() && page->is_array() &&
                                              std::all_of(page->begin(), page->end(), [](const auto& n) { return n.is_string(); }))
      for (const auto& name : *page) names.push_back(name.get<std::string>());
    const auto* last = stringMember(reply, "LastEvaluatedTableName");
    // The service names the last table it evaluated only while more remain, so its absence ends
    // the loop.
    if (!last) return names;
    startName = last->get<std::string>();
  }
}

DynamoDBJSON DynamoDBHTTPClient::describeTable(const std::string& name, std::stop_token stop) const {
  auto reply = send("DynamoDB_20120810.DescribeTable", DynamoDBJSON{{"TableName", name}}, std::move(stop));
  auto table = reply.find("Table");
  // A description without a table is useless to callers, so this is an error, unlike in
  // createTable.
  if (table == reply.end() || !table->is_object())
    throw DriverError::queryFailed("DescribeTable returned no Table for " + name);
  return std::move(*table);
}

DynamoDBJSON DynamoDBHTTPClient::createTable(const DynamoDBJSON& request, std::stop_token stop) const {
  auto reply = send("DynamoDB_20120810.CreateTable", request, std::move(stop));
  auto table = reply.find("TableDescription");
  // send has already thrown for a failed status, so a missing description still counts as success
  // and yields {}.
  return table != reply.end() && table->is_object() ? std::move(*table) : DynamoDBJSON::object();
}

}  // namespace orvel
