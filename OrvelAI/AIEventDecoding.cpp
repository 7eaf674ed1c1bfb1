// AIEvent::decode: the lenient display events, the capability acceptance and the tool
// call contract; the other strict contracts live beside it.
#include <nlohmann/json.hpp>

#include "OrvelAI/AIEvent.h"
#include "OrvelAI/AIEventJSON.h"
#include "OrvelAI/AIText.h"

namespace orvel {

namespace {

using aijson::member;
using nlohmann::json;

AIEventDelta readDelta(const json* object, bool readProvisional) {
  AIEventDelta delta;
  delta.text = aijson::string(member(object, "text")).value_or("");
  delta.round = aijson::wholeNumber(member(object, "round"));
  delta.segmentID = aijson::string(member(object, "segment_id"));
  if (readProvisional)
    if (const json* flag = member(object, "provisional"); flag && flag->is_boolean()) delta.provisional = flag->get<bool>();
  return delta;
}

std::optional<AIEvent> decodeCapabilitiesAccepted(const json* object) {
  const auto protocolVersion = aijson::wholeNumber(member(object, "protocol_version"));
  const auto registryVersion = aijson::string(member(object, "registry_version"));
  const auto schemaVersion = aijson::string(member(object, "schema_version"));
  const auto digest = aijson::string(member(object, "capability_set_digest"));
  const json* accepted = member(object, "accepted");
  const json* rejected = member(object, "rejected");
  if (!protocolVersion || !registryVersion || !schemaVersion || !digest || !accepted || !accepted->is_array() ||
      !rejected || !rejected->is_array())
    return std::nullopt;

  AICapabilityAcceptance acceptance{*protocolVersion, *registryVersion, *schemaVersion, *digest, {}, {}};
  for (const auto& entry : *accepted) {
    auto id = aijson::string(member(&entry, "id"));
    auto toolVersion = aijson::string(member(&entry, "tool_version"));
    auto entrySchema = aijson::string(member(&entry, "schema_version"));
    auto handlerVersion = aijson::string(member(&entry, "handler_version"));
    auto risk = aijson::string(member(&entry, "risk"));
    auto approval = aijson::string(member(&entry, "approval"));
    if (!id || !toolVersion || !entrySchema || !handlerVersion || !risk || !approval) return std::nullopt;
    acceptance.accepted.push_back({*id, *toolVersion, *entrySchema, *handlerVersion, *risk, *approval});
  }
  for (const auto& entry : *rejected) {
    auto id = aijson::string(member(&entry, "id"));
    auto code = aijson::string(member(&entry, "code"));
    if (!id || !code) return std::nullopt;
    acceptance.rejected.push_back({*id, *code});
  }
  return AIEvent(AIEvent::CapabilitiesAccepted{std::move(acceptance)});
}

// A tool argument value as text: strings as they are, everything else as compact JSON.
std::string argumentText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::optional<AIToolCall> decodeToolCall(std::size_t dataLength, const json* object) {
  if (dataLength > AIEvent::maxToolCallBytes || !object) return std::nullopt;
  if (!aijson::hasExactKeys(*object, {"call_id", "dispatch_nonce", "name", "args", "registry_version", "tool_version",
                                      "schema_version", "risk", "approval", "capability_set_digest", "thread_id"}))
    return std::nullopt;

  auto id = AIEvent::boundedNonblankString(member(object, "call_id"), 256);
  auto name = AIEvent::boundedNonblankString(member(object, "name"), 128);
  auto nonce = aijson::string(member(object, "dispatch_nonce"));
  auto digest = AIEvent::boundedNonblankString(member(object, "capability_set_digest"), 128);
  auto registryVersion = AIEvent::boundedNonblankString(member(object, "registry_version"), 64);
  auto toolVersion = AIEvent::boundedNonblankString(member(object, "tool_version"), 64);
  auto schemaVersion = AIEvent::boundedNonblankString(member(object, "schema_version"), 64);
  auto risk = AIEvent::boundedNonblankString(member(object, "risk"), 32);
  auto approval = AIEvent::boundedNonblankString(member(object, "approval"), 32);
  auto threadID = AIEvent::boundedNonblankString(member(object, "thread_id"), 256);
  const json* args = member(object, "args");
  if (!id || !name || !nonce || !AIEvent::isControlToken(*nonce) || !digest || !registryVersion || !toolVersion ||
      !schemaVersion || !risk || !approval || !threadID || !args || !args->is_object())
    return std::nullopt;

  std::string written;
  try {
    written = args->dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
  if (written.size() > AIEvent::maxToolArgumentsBytes) return std::nullopt;

  AIToolCall::Arguments flat;
  for (auto it = args->begin(); it != args->end(); ++it) {
    if (it.key().empty() || it.key().size() > 128) return std::nullopt;
    flat.emplace(it.key(), argumentText(it.value()));
  }
  return AIToolCall(std::move(*id), std::move(*name), std::move(flat), std::move(nonce), std::move(registryVersion),
                    std::move(toolVersion), std::move(schemaVersion), std::move(risk), std::move(approval),
                    std::move(digest));
}

}  // namespace

std::optional<AIEvent> AIEvent::decode(std::string_view event, std::string_view data) {
  const std::optional<json> parsed = aijson::parseObject(data);
  const json* object = parsed ? &*parsed : nullptr;

  if (event == "message.delta") return AIEvent(Delta{readDelta(object, true)});
  if (event == "reasoning.delta") return AIEvent(Reasoning{readDelta(object, false)});
  if (event == "plan.delta") return AIEvent(Plan{aijson::string(member(object, "text")).value_or("")});
  if (event == "progress.note") {
    const std::string text = aijson::string(member(object, "text")).value_or("");
    const auto note = aitext::trimmed(text);
    if (note.empty()) return std::nullopt;
    return AIEvent(ProgressNote{std::string(note)});
  }
  if (event == "tool.arg_delta") {
    auto name = aijson::string(member(object, "name"));
    auto argDelta = aijson::string(member(object, "arg_delta"));
    if (!name || !argDelta) return std::nullopt;
    return AIEvent(ToolArgDelta{std::move(*name), std::move(*argDelta)});
  }
  if (event == "capabilities.accepted") return decodeCapabilitiesAccepted(object);
  if (event == "message.complete") {
    const json* usage = member(object, "usage");
    std::int64_t total = 0;
    if (usage && usage->is_object()) total = aijson::wholeNumber(member(usage, "total_tokens")).value_or(0);
    return AIEvent(Complete{total});
  }
  if (event == "error") {
    return AIEvent(Error{aijson::string(member(object, "code")).value_or("unknown"),
                         aijson::string(member(object, "message")).value_or("")});
  }

  if (event == "tool.call") {
    if (auto call = decodeToolCall(data.size(), object)) return AIEvent(ToolCall{std::move(*call)});
    return AIEvent(ProtocolError{"invalid_tool_call_contract"});
  }
  if (event == "interaction.required") {
    if (data.size() <= maxInteractionBytes)
      if (auto interaction = decodeInteraction(object)) return AIEvent(InteractionRequired{std::move(*interaction)});
    return AIEvent(ProtocolError{"invalid_interaction_contract"});
  }
  if (event == "interaction.receipt") {
    if (auto receipt = decodeReceipt(data.size(), object)) return AIEvent(InteractionReceipt{std::move(*receipt)});
    return AIEvent(ProtocolError{"invalid_interaction_receipt"});
  }
  if (event == "report.draft") {
    if (auto preview = decodeReportDraft(data.size(), object)) return AIEvent(ReportDraft{std::move(*preview)});
    return AIEvent(ProtocolError{"invalid_report_draft_contract"});
  }
  if (event == "report.ready") {
    if (auto grant = decodeReportReady(data.size(), object)) return AIEvent(ReportReady{std::move(*grant)});
    return AIEvent(ProtocolError{"invalid_report_ready_contract"});
  }
  return std::nullopt;
}

}  // namespace orvel
