// The thread list, a thread's messages, thread deletion, skill ranking, embedding and
// summary endpoints. Ranking, embedding, summary and the thread list never fail: any
// error gives an empty result.
#include <nlohmann/json.hpp>

#include "OrvelAI/AIClient.h"
#include "OrvelAI/AIErrorBodies.h"
#include "OrvelAI/AIEventJSON.h"
#include "OrvelAI/URLResolution.h"

namespace orvel {

namespace {

using nlohmann::json;

// The false argument makes the parser return a discarded value instead of throwing. The text
// "null" is valid JSON, so it gives a JSON null here, not an empty optional.
std::optional<json> parseJSON(const std::string& text) {
  auto value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

// The catch covers the whole exchange: a refused service address, a lost connection, and anything
// the token or renewal callbacks throw. Only status 200 counts, so a 204 gives none as well. The
// callers' requests change nothing they depend on, so they may be repeated after a lost
// connection.
std::optional<std::string> AIClient::postForQuietAnswer(const std::string& path, const std::string& body) const {
  try {
    HTTPRequest request = this->request(path, "POST");
    request.body = body;
    const HTTPResponse response = fetchDataWithReauth(request, true);
    if (response.status != 200) return std::nullopt;
    return response.body;
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<AIThreadSummary> AIClient::listThreads(const std::optional<std::string>& dialect, int limit,
                                                   std::optional<std::int64_t> beforeUpdatedAt,
                                                   const std::optional<std::string>& beforeID) {
  std::string path = "v1/agent/threads?limit=" + std::to_string(limit);
  // The page cursor needs both halves; with just one of them the first page is requested. With
  // limit 20, time 1700 and id "a" the path ends in
  // "?limit=20&before_updated_at=1700&before_id=a".
  if (beforeUpdatedAt && beforeID)
    path += "&before_updated_at=" + std::to_string(*beforeUpdatedAt) + "&before_id=" + urlres::queryValue(*beforeID);
  if (dialect && !dialect->empty()) path += "&dialect=" + urlres::queryValue(*dialect);

  HTTPResponse response;
  try {
    HTTPRequest request = this->request(path, "GET");
    response = fetchDataWithReauth(request, true);
  } catch (...) {
    return {};
  }
  if (response.status != 200) return {};
  const auto list = parseJSON(response.body);
  if (!list || !list->is_array()) return {};
  std::vector<AIThreadSummary> threads;
  for (const auto& thread : *list) {
    // An element that is no object discards the whole list, while an object without a string id is
    // merely skipped below.
    if (!thread.is_object()) return {};
    auto id = aijson::string(aijson::member(&thread, "id"));
    if (!id) continue;
    auto title = aijson::string(aijson::member(&thread, "title"));
    const json* updated = aijson::member(&thread, "updated_at");
    // A missing or non-numeric time becomes 0, so the thread is still listed.
    const double updatedAt = updated && updated->is_number() ? updated->get<double>() : 0.0;
    threads.push_back({std::move(*id), title && !title->empty() ? *title : "Untitled", updatedAt});
  }
  return threads;
}

// Unlike listThreads, this reports failures by throwing. An empty result therefore means a 200
// answer whose "messages" is absent, is no array, is empty, holds an element that is no object, or
// yields no turns.
std::vector<AITurn> AIClient::loadThread(const std::string& id) {
  HTTPRequest request = this->request(threadPath(id) + "/messages", "GET");
  const HTTPResponse response = fetchDataWithReauth(request, true);
  // fetchDataWithReauth has already renewed the credentials and resent once, so a 401 seen here is
  // the second refusal.
  if (response.status == 401) throw AITransportError::notAuthorized();
  if (response.status != 200)
    throw AITransportError::badResponse(response.status, aierrors::parseErrorMessage(response.body));
  const auto body = json::parse(response.body);  // a body that is no JSON throws the reader's error
  const json* messages = aijson::member(&body, "messages");
  if (!messages || !messages->is_array()) return {};
  for (const auto& message : *messages)
    if (!message.is_object()) return {};
  return conversationTurns(*messages);
}

void AIClient::deleteThread(const std::string& id) {
  HTTPRequest request = this->request(threadPath(id), "DELETE");
  const HTTPResponse response = fetchDataWithReauth(request, true);
  // Any 2xx counts as deleted, including a 204 without a body. A repeated 401 has no case of its
  // own here and arrives as badResponse with status 401.
  if (response.status < 200 || response.status > 299)
    throw AITransportError::badResponse(response.status, aierrors::parseErrorMessage(response.body));
}

std::vector<std::string> AIClient::rankSkills(const std::vector<SkillRankInput>& skills, const std::string& query) {
  json list = json::array();
  for (const auto& skill : skills)
    list.push_back({{"name", skill.name}, {"description", skill.description}, {"content_hash", skill.contentHash}});
  std::string body;
  try {
    // dump() throws when a string is not valid UTF-8; the catch turns that into an empty ranking
    // before anything is sent. The ordered type keeps "query" ahead of "skills".
    body = nlohmann::ordered_json{{"query", query}, {"skills", list}}.dump();
  } catch (...) {
    return {};
  }
  const auto answer = postForQuietAnswer("v1/ai/skills/rank", body);
  const auto object = answer ? aijson::parseObject(*answer) : std::nullopt;
  const json* names = object ? aijson::member(&*object, "names") : nullptr;
  if (!names || !names->is_array()) return {};
  std::vector<std::string> ranked;
  for (const auto& name : *names) {
    // One entry that is no string voids the whole ranking, so the caller gets the full order or
    // nothing.
    if (!name.is_string()) return {};
    ranked.push_back(name.get<std::string>());
  }
  return ranked;
}

std::vector<float> AIClient::embed(const std::string& text) {
  std::string body;
  try {
    body = json{{"text", text}}.dump();
  } catch (...) {
    return {};
  }
  // A failed request, a body that is no JSON object and a missing "vector" all fall through to the
  // same check below, each step passing on an empty value.
  const auto answer = postForQuietAnswer("v1/ai/embed", body);
  const auto object = answer ? aijson::parseObject(*answer) : std::nullopt;
  const json* vector = object ? aijson::member(&*object, "vector") : nullptr;
  if (!vector || !vector->is_array()) return {};
  std::vector<float> values;
  values.reserve(vector->size());
  for (const auto& value : *vector) {
    // Skipping a bad element would shift every later component to the wrong position, so the whole
    // vector is dropped instead.
    if (!value.is_number()) return {};
    values.push_back(static_cast<float>(value.get<double>()));
  }
  return values;
}

std::string AIClient::summarize(const std::string& previous, const std::vector<AIContextMessage>& messages) {
  json list = json::array();
  for (const auto& message : messages) list.push_back({{"role", message.role}, {"content", message.content}});
  std::string body;
  try {
    body = nlohmann::ordered_json{{"previous", previous}, {"messages", list}}.dump();
  } catch (...) {
    return {};
  }
  const auto answer = postForQuietAnswer("v1/ai/summarize", body);
  const auto object = answer ? aijson::parseObject(*answer) : std::nullopt;
  // An absent summary and an empty one look the same to the caller: both give an empty string.
  auto summary = object ? aijson::string(aijson::member(&*object, "summary")) : std::nullopt;
  return summary.value_or("");
}

}  // namespace orvel
