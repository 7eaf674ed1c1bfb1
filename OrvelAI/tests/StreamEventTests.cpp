// Decoding the agent stream's events: the lenient display events, the capability
// acceptance and the tool-call contract.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "OrvelAI/AIEvent.h"

namespace orvel {
namespace {

using nlohmann::json;

// Dumps the object to text first, so structured cases go through the same parser as raw ones.
// Tests that need malformed text or an exact byte length call AIEvent::decode directly.
std::optional<AIEvent> decode(const std::string& name, const json& data) { return AIEvent::decode(name, data.dump()); }

// The accepted baseline of eleven keys. Each violation row changes one thing in a fresh copy, so a
// refusal can be laid to that change. Keep this object valid: if it were refused itself, every
// violation row would pass without testing its own rule. The size cap test decodes it unchanged
// and would show that.
json validToolCall() {
  return {{"call_id", "call_1"},
          {"dispatch_nonce", std::string(32, 'A')},
          {"name", "run_sql"},
          {"args", {{"sql", "SELECT 1"}}},
          {"registry_version", "r1"},
          {"tool_version", "1.0.0"},
          {"schema_version", "s1"},
          {"risk", "read"},
          {"approval", "auto"},
          {"capability_set_digest", "digest"},
          {"thread_id", "thread-1"}};
}

// Wraps the code in a full event so that it compares directly with the optional that decode
// returns. An empty optional is unequal to it, so a silently dropped event fails the comparison as
// well.
AIEvent protocolError(const char* code) { return AIEvent::ProtocolError{code}; }

// The data is raw text instead of a json value, so a row can hold input that does not parse. In
// the expected value nullopt means that no event comes out, which differs from an event with empty
// text.
struct LenientCase {
  // Becomes the suffix of the generated test name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  std::string event;
  std::string data;
  std::optional<AIEvent> expected;
};

class LenientEvents : public ::testing::TestWithParam<LenientCase> {};

TEST_P(LenientEvents, DecodeAsTabled) {
  const auto& c = GetParam();
  EXPECT_EQ(AIEvent::decode(c.event, c.data), c.expected);
}

// A wrongly typed member counts as absent and is not converted: {"text":5,"round":"2"} gives the
// same empty Delta as text that is not JSON, and total_tokens "5" gives 0, not 5. Dropping is kept
// for a blank note, an argument delta without two strings, and an unknown name. An empty string
// still counts as a string, so the argument delta with the name "" is decoded. Names match by
// case.
INSTANTIATE_TEST_SUITE_P(
    Table, LenientEvents,
    ::testing::Values(
        LenientCase{"deltaFull", "message.delta",
                    R"({"text":" hi ","round":2,"segment_id":"s","provisional":true})",
                    AIEvent::Delta{AIEventDelta(" hi ", 2, "s", true)}},
        LenientCase{"deltaNotJSON", "message.delta", "not json", AIEvent::Delta{""}},
        LenientCase{"deltaArray", "message.delta", "[1,2]", AIEvent::Delta{""}},
        LenientCase{"deltaWrongTypes", "message.delta", R"({"text":5,"round":"2"})", AIEvent::Delta{""}},
        LenientCase{"reasoningDropsProvisional", "reasoning.delta", R"({"text":"r","provisional":true,"round":1})",
                    AIEvent::Reasoning{AIEventDelta("r", 1)}},
        LenientCase{"planEmpty", "plan.delta", "{}", AIEvent::Plan{""}},
        LenientCase{"planText", "plan.delta", R"({"text":"step"})", AIEvent::Plan{"step"}},
        LenientCase{"noteBlank", "progress.note", "{\"text\":\" \\n\\t \"}", std::nullopt},
        LenientCase{"noteTrimmed", "progress.note", "{\"text\":\"  two words\\n\"}", AIEvent::ProgressNote{"two words"}},
        LenientCase{"argDelta", "tool.arg_delta", R"({"name":"","arg_delta":" {"})", AIEvent::ToolArgDelta{"", " {"}},
        LenientCase{"argDeltaMissing", "tool.arg_delta", R"({"name":"x"})", std::nullopt},
        LenientCase{"argDeltaNumericName", "tool.arg_delta", R"({"name":1,"arg_delta":"x"})", std::nullopt},
        LenientCase{"completeEmpty", "message.complete", "{}", AIEvent::Complete{0}},
        LenientCase{"completeStringTokens", "message.complete", R"({"usage":{"total_tokens":"5"}})",
                    AIEvent::Complete{0}},
        LenientCase{"completeTokens", "message.complete", R"({"usage":{"total_tokens":42}})", AIEvent::Complete{42}},
        LenientCase{"errorNoData", "error", "", AIEvent::Error{"unknown", ""}},
        LenientCase{"errorCodeOnly", "error", R"({"code":"rate_limited"})", AIEvent::Error{"rate_limited", ""}},
        LenientCase{"caseDiffers", "Message.Delta", "{}", std::nullopt},
        LenientCase{"unknown", "something.else", "{}", std::nullopt},
        LenientCase{"emptyName", "", "{}", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(ToolCallContract, AcceptsTheExactContractAndKeepsValuesAsSent) {
  json call = validToolCall();
  call["call_id"] = "  c  ";
  // A string loses its JSON quotes and other values become their JSON text, so 10 arrives as "10"
  // and the list as "[1,2]". The braces around 1 and 2 make an array because they do not hold
  // pairs that start with a string.
  call["args"] = {{"limit", 10}, {"ratio", 1.5}, {"dry", true}, {"sql", "SELECT 1"}, {"cols", {1, 2}}};
  const auto event = decode("tool.call", call);
  ASSERT_TRUE(event && event->is<AIEvent::ToolCall>());
  // The call id keeps its outer spaces: blankness is a reason to refuse an id, but an accepted one
  // is not trimmed, since the result must be posted under the id that was sent. The thread id has
  // no argument here, although the violation table shows that its length is checked.
  const AIToolCall expected("  c  ", "run_sql",
                            {{"limit", "10"}, {"ratio", "1.5"}, {"dry", "true"}, {"sql", "SELECT 1"}, {"cols", "[1,2]"}},
                            std::string(32, 'A'), "r1", "1.0.0", "s1", "read", "auto", "digest");
  EXPECT_EQ(event->as<AIEvent::ToolCall>()->call, expected);
}

TEST(ToolCallContract, EmptyArgumentsGiveAnEmptyMap) {
  json call = validToolCall();
  // json::object() is needed here, because an empty brace pair would assign null instead of an
  // empty object.
  call["args"] = json::object();
  const auto event = decode("tool.call", call);
  ASSERT_TRUE(event && event->is<AIEvent::ToolCall>());
  EXPECT_TRUE(event->as<AIEvent::ToolCall>()->call.args.empty());
}

struct ToolCallViolation {
  const char* name;
  // Edits the call in place. The test body builds a new valid call for each row, so no row sees
  // the change of another.
  std::function<void(json&)> mutate;
};

class ToolCallViolations : public ::testing::TestWithParam<ToolCallViolation> {};

// Every row must give the same error event. A nullopt would fail too, because a broken tool call
// must stay visible to the caller, unlike a broken display event.
TEST_P(ToolCallViolations, BecomeAProtocolError) {
  json call = validToolCall();
  GetParam().mutate(call);
  EXPECT_EQ(decode("tool.call", call), protocolError("invalid_tool_call_contract"));
}

// The nonce rows for plus, slash and equals keep the length at 31 + 1 = 32, so the character alone
// is at fault. In the last row the value has 262144 = 256 * 1024 characters, and {"big":""} adds
// 10 more, which takes the args to 262154 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolCallViolations,
    ::testing::Values(
        ToolCallViolation{"extraKey", [](json& c) { c["extra"] = 1; }},
        ToolCallViolation{"missingKey", [](json& c) { c.erase("risk"); }},
        ToolCallViolation{"nonce31", [](json& c) { c["dispatch_nonce"] = std::string(31, 'a'); }},
        ToolCallViolation{"nonce33", [](json& c) { c["dispatch_nonce"] = std::string(33, 'a'); }},
        ToolCallViolation{"noncePlus", [](json& c) { c["dispatch_nonce"] = std::string(31, 'a') + "+"; }},
        ToolCallViolation{"nonceSlash", [](json& c) { c["dispatch_nonce"] = "/" + std::string(31, 'a'); }},
        ToolCallViolation{"nonceEquals", [](json& c) { c["dispatch_nonce"] = std::string(31, 'a') + "="; }},
        ToolCallViolation{"blankCallID", [](json& c) { c["call_id"] = " \t "; }},
        ToolCallViolation{"name129", [](json& c) { c["name"] = std::string(129, 'n'); }},
        ToolCallViolation{"thread257", [](json& c) { c["thread_id"] = std::string(257, 't'); }},
        ToolCallViolation{"riskNumber", [](json& c) { c["risk"] = 1; }},
        ToolCallViolation{"argsArray", [](json& c) { c["args"] = json::array({1}); }},
        ToolCallViolation{"argsEmptyKey", [](json& c) { c["args"] = {{"", "x"}}; }},
        ToolCallViolation{"argsKey129", [](json& c) { c["args"] = {{std::string(129, 'k'), "x"}}; }},
        ToolCallViolation{"argsOver256KiB", [](json& c) { c["args"] = {{"big", std::string(262144, 'x')}}; }}),
    [](const auto& info) { return info.param.name; });

TEST(ToolCallContract, ValidNonceAlphabetPasses) {
  json call = validToolCall();
  call["dispatch_nonce"] = "abcXYZ019-_abcXYZ019-_abcXYZ019-";
  // Pins the length of the literal, so a miscounted edit fails here and is not mistaken for a
  // refused character.
  ASSERT_EQ(call["dispatch_nonce"].get<std::string>().size(), 32u);
  EXPECT_TRUE(decode("tool.call", call)->is<AIEvent::ToolCall>());
}

TEST(ToolCallContract, DataOverTheCapIsRejectedUnread) {
  // Valid JSON padded with white space to one byte over the cap.
  std::string data = validToolCall().dump();
  // With a dump of n bytes this adds cap + 1 - n spaces. The subtraction is unsigned, so the dump
  // must not be longer than cap + 1.
  data += std::string(AIEvent::maxToolCallBytes + 1 - data.size(), ' ');
  EXPECT_EQ(AIEvent::decode("tool.call", data), protocolError("invalid_tool_call_contract"));
  // Removing one space leaves exactly the cap, which is accepted: the limit is inclusive, and
  // length alone caused the refusal above.
  data.pop_back();
  EXPECT_TRUE(AIEvent::decode("tool.call", data)->is<AIEvent::ToolCall>());
}

// The same kind of broken text gives an empty Delta for message.delta, but a tool call may not be
// passed off as empty.
TEST(ToolCallContract, NotJSONIsAProtocolErrorNeverNothing) {
  EXPECT_EQ(AIEvent::decode("tool.call", "{"), protocolError("invalid_tool_call_contract"));
}

// Both lists need the extra brace level: the outer pair makes the array, the inner one its single
// object. With one level less they would be plain objects, and the tests that index element 0
// would break.
json acceptance() {
  return {{"protocol_version", 1},
          {"registry_version", "r1"},
          {"schema_version", "s1"},
          {"capability_set_digest", "d1"},
          {"accepted",
           {{{"id", "run_sql"},
             {"tool_version", "1.0.0"},
             {"schema_version", "s1"},
             {"handler_version", "1.0.0"},
             {"risk", "read"},
             {"approval", "auto"}}}},
          {"rejected", {{{"id", "mcp:x:y"}, {"code", "unknown_tool"}}}}};
}

TEST(CapabilitiesAccepted, DecodesBothListsInOrder) {
  const auto event = decode("capabilities.accepted", acceptance());
  ASSERT_TRUE(event && event->is<AIEvent::CapabilitiesAccepted>());
  const AICapabilityAcceptance expected{
      1, "r1", "s1", "d1", {{"run_sql", "1.0.0", "s1", "1.0.0", "read", "auto"}}, {{"mcp:x:y", "unknown_tool"}}};
  EXPECT_EQ(event->as<AIEvent::CapabilitiesAccepted>()->acceptance, expected);
}

// Empty arrays are valid values, unlike an element that lacks a member, so a service that accepts
// nothing still gives an event.
TEST(CapabilitiesAccepted, EmptyListsAreAnAcceptance) {
  json data = acceptance();
  data["accepted"] = json::array();
  data["rejected"] = json::array();
  const auto event = decode("capabilities.accepted", data);
  ASSERT_TRUE(event && event->is<AIEvent::CapabilitiesAccepted>());
  EXPECT_TRUE(event->as<AIEvent::CapabilitiesAccepted>()->acceptance.accepted.empty());
}

// There is no partial result: one element without handler_version, or one numeric code, discards
// the good parts too. The outcome is nullopt, not the protocol error that a bad tool call gives.
TEST(CapabilitiesAccepted, OneBadElementDropsTheEventSilently) {
  json missingHandler = acceptance();
  missingHandler["accepted"][0].erase("handler_version");
  json badRejected = acceptance();
  badRejected["rejected"][0]["code"] = 3;
  json stringVersion = acceptance();
  stringVersion["protocol_version"] = "1";
  for (const json& data : {missingHandler, badRejected, stringVersion})
    EXPECT_EQ(decode("capabilities.accepted", data), std::nullopt) << data.dump();
}

}  // namespace
}  // namespace orvel
