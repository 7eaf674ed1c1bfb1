/*
 * Turns one tool call into what the transcript shows of it: short lines for its arguments and
 * result, one long argument set apart as the payload, and references to the artifacts it names.
 * The key in an ActionPayload has the form actionInputs takes as `excluding`, so the payload need
 * not appear twice. Results go through parsedObject first, so text that is not a JSON object gives
 * no lines and no reference. recordArtifactRef asks the store first and enters onMain only to
 * change the turn, while settleWork touches the turn directly.
 */
#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "OrvelAI/AISession.h"
#include "OrvelAI/AISessionSupport.h"

namespace orvel {

using aisession::onMain;

namespace {

constexpr std::size_t maxLines = 6;
constexpr std::size_t maxValueCharacters = 120;
constexpr std::size_t maxPayloadCharacters = 32768;

// Line feeds become spaces so that a value keeps to one line. The limit counts characters, not
// bytes: 120 pass unchanged, 121 become the first 120 plus an ellipsis.
std::string displayValue(std::string value) {
  std::replace(value.begin(), value.end(), '\n', ' ');
  if (aitext::characterCount(value) > maxValueCharacters)
    return std::string(aitext::characterPrefix(value, maxValueCharacters)) + "\u2026";
  return value;
}

// actionOutputs drops these keys before it applies maxLines, so they use up none of the six lines.
// recordArtifactRef still reads two of them from the same result.
const std::set<std::string>& plumbingResultKeys() {
  static const std::set<std::string> keys{"artifact_id", "artifact_version", "tab_id",         "tab_title",
                                          "pane",        "proposed",         "created",        "ran",
                                          "dispatch_nonce", "capability_set_digest"};
  return keys;
}

std::optional<nlohmann::json> parsedObject(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // With exceptions switched off, malformed text comes back as a discarded value, which the next
  // line treats like a non-object.
  auto json = nlohmann::json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  return json;
}

}  // namespace

std::optional<AISession::ActionPayload> AISession::actionPayload(const std::string& name,
                                                                 const AIToolCall::Arguments& args) {
  std::string key;
  if (name == "run_sql" || name == "run_tab_statements" || name == "explain_query")
    key = "sql";
  else if (name == "propose_sql" || name == "propose_query" || name == "create_debug_tab")
    key = args.count("sql") ? "sql" : "query";
  else if (name == "get_schema")
    key = "tables";
  else if (name == "get_stats" || name == "get_sample_rows")
    key = "table";
  else if (name == "search_schema" || name == "search_conversation" || name == "graph_query")
    key = "query";
  else
    return std::nullopt;
  // An absent and an empty argument both mean no payload.
  auto it = args.find(key);
  if (it == args.end() || it->second.empty()) return std::nullopt;
  return ActionPayload{key, std::string(aitext::characterPrefix(it->second, maxPayloadCharacters))};
}

std::vector<std::string> AISession::actionInputs(const AIToolCall::Arguments& args,
                                                 const std::optional<std::string>& excluding) {
  std::vector<std::tuple<std::size_t, std::string, std::string>> entries;
  for (const auto& [key, value] : args)
    if (!excluding || key != *excluding) entries.emplace_back(aitext::characterCount(value), key, value);
  // Shortest values come first, so the line limit drops the longest. Equal lengths fall back to
  // the name: b="xy", a="xy", c="1" come out as c, a, b.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
    return std::get<1>(a) < std::get<1>(b);
  });
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < entries.size() && i < maxLines; ++i)
    lines.push_back(std::get<1>(entries[i]) + ": " + displayValue(std::get<2>(entries[i])));
  return lines;
}

// Containers are shown by size only: {"rows":[1,2,3],"ok":true,"tab_id":"x"} gives "ok: 1" and
// "rows: 3 item(s)".
std::vector<std::string> AISession::actionOutputs(const std::optional<std::string>& resultJSON) {
  auto object = parsedObject(resultJSON);
  if (!object) return {};
  std::vector<std::string> keys;
  for (const auto& [key, value] : object->items())
    if (!plumbingResultKeys().count(key)) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < keys.size() && i < maxLines; ++i) {
    const auto& value = (*object)[keys[i]];
    std::string shown;
    if (value.is_array())
      shown = std::to_string(value.size()) + " item(s)";
    else if (value.is_object())
      shown = std::to_string(value.size()) + " field(s)";
    else if (value.is_string())
      shown = displayValue(value.get<std::string>());
    else if (value.is_boolean())
      shown = value.get<bool>() ? "1" : "0";
    else if (value.is_null())
      shown = "<null>";
    else
      shown = displayValue(value.dump());
    lines.push_back(keys[i] + ": " + shown);
  }
  return lines;
}

std::optional<ArtifactRef> AISession::recordArtifactRef(const ToolOutcome& outcome, std::size_t assistantIndex) {
  auto object = parsedObject(outcome.resultJSON);
  if (!object) return std::nullopt;
  auto idMember = object->find("artifact_id");
  auto versionMember = object->find("artifact_version");
  if (idMember == object->end() || !idMember->is_string() || versionMember == object->end() ||
      !versionMember->is_number_integer())
    return std::nullopt;
  auto id = Uuid::parse(idMember->get<std::string>());
  if (!id) return std::nullopt;
  std::optional<Artifact> artifact;
  try {
    if (store_) artifact = store_->artifact(*id);
  } catch (...) {
    // A store failure counts as not found.
  }
  if (!artifact) return std::nullopt;
  // The version is the one the result names; title and kind are the store's at this moment.
  ArtifactRef ref{*id, versionMember->get<std::int64_t>(), artifact->title, artifact->kind};
  return onMain([&]() -> std::optional<ArtifactRef> {
    auto* turn = turnAt(assistantIndex);
    if (!turn) return std::nullopt;
    // A turn holds one reference per artifact: a later version overwrites the earlier one and
    // keeps its place in the list.
    auto existing = std::find_if(turn->artifactRefs.begin(), turn->artifactRefs.end(),
                                 [&](const ArtifactRef& r) { return r.artifactID == ref.artifactID; });
    if (existing != turn->artifactRefs.end())
      *existing = ref;
    else
      turn->artifactRefs.push_back(ref);
    notify(Field::transcript);
    return ref;
  });
}

void AISession::settleWork(std::size_t assistantIndex, const Uuid& assistantTurnID) {
  auto* turn = turnAt(assistantIndex);
  // finishTurn can erase a turn and shift those after it, so the index counts only while the id
  // still matches.
  if (!turn || turn->id != assistantTurnID) return;
  if (turn->work.finish(now_())) turn->text += turn->work.promoteProvisionalText();
  notify(Field::transcript);
}

}  // namespace orvel
