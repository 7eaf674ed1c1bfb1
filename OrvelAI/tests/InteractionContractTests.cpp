// The contracts of interactions, receipts, report drafts and report grants.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "OrvelAI/AIEvent.h"

namespace orvel {
namespace {

using nlohmann::json;
using Mutation = std::function<void(json&)>;

// Sixty-four lowercase letters make a digest the decoder accepts. The receipt table refuses the
// same length in capitals and the same letter 63 times, so both the case and the length matter
// here.
const std::string kDigest(64, 'a');
// Three parts joined by dots: a marker, 32 characters, then 64. With "v1" as the marker that is 2
// + 1 + 32 + 1 + 64 = 100 characters.
const std::string kResumeToken = "v1." + std::string(32, 'i') + "." + std::string(64, 'b');
// Differs from the resume token in its marker alone, so the tokenWrongMarker case can swap one for
// the other and be refused for the marker and nothing else.
const std::string kReadyToken = "rr1." + std::string(32, 'i') + "." + std::string(64, 'b');

// Built anew on each call, so a case that edits its copy cannot affect the next one.
json receipt() {
  return {{"receipt_id", "r1"}, {"client_request_id", "c1"}, {"request_digest", kDigest}, {"duplicate", false},
          {"thread_id", "t1"}};
}

// The category may be null but its key must be there: nullCategory is accepted and categoryMissing
// is refused.
json reportDraft() {
  return {{"call_id", "call"},       {"draft_digest", kDigest}, {"category", "bug"},     {"severity", "high"},
          {"policy_version", "p1"}, {"registry_version", "r1"}, {"schema_version", "s1"}, {"thread_id", "t1"}};
}

// The null context_digest and the false include_context belong together, so a test that changes
// one has to change the other to stay valid. The expiry of 1 is the smallest whole number that can
// pass, since 0 is refused.
json reportReady() {
  return {{"call_id", "call"},         {"report_ready_token", kReadyToken}, {"draft_digest", kDigest},
          {"context_digest", nullptr}, {"include_context", false},          {"category", nullptr},
          {"severity", "low"},         {"edited", true},                    {"policy_version", "p1"},
          {"schema_version", "s1"},    {"registry_version", "r1"},          {"expires_at_unix", 1},
          {"thread_id", "t1"}};
}

// A question from the root: origin and origin_path both say root, and the origin and parent
// threads equal thread_id. The subagent and draft builders start from this object, so a change
// here reaches their cases too.
json clarification() {
  return {{"call_id", "call"},
          {"kind", "clarify_request"},
          {"args", {{"question", "Which table?"}, {"reason", "Two match"}, {"choices", {"a", "b"}}}},
          {"resume_token", kResumeToken},
          {"origin", "root"},
          {"registry_version", "r1"},
          {"tool_version", "1.0.0"},
          {"schema_version", "s1"},
          {"thread_id", "t1"},
          {"origin_thread_id", "t1"},
          {"origin_path", "root"},
          {"parent_thread_id", "t1"},
          {"expires_at_unix", 1700000000}};
}

// Replaces args whole instead of adding to it, so no question, reason or choices remain beside the
// draft. The origin fields stay those of the root.
json draftInteraction() {
  json data = clarification();
  data["kind"] = "report_draft_ready";
  data["args"] = {{"draft", "It crashed."}, {"severity", "high"}};
  return data;
}

// Suffix and path come separately so that a case can make them disagree: "2" with "root/sub3"
// gives the thread t1-sub2 under another number's path, which is refused. With "12" and
// "root/sub12" they agree and the event passes. The parent thread stays t1.
json subagent(const std::string& suffix, const std::string& path) {
  json data = clarification();
  data["origin"] = "subagent";
  data["origin_thread_id"] = "t1-sub" + suffix;
  data["origin_path"] = path;
  return data;
}

// Serializes before decoding, so the tests go through the text form as well as the field checks.
// The result is optional and must be tested before it is read.
std::optional<AIEvent> decode(const char* name, const json& data) { return AIEvent::decode(name, data.dump()); }

// The base is a function, not a finished object, so the payload is built when the test runs. The
// name ends up in the GoogleTest test name, so it must be unique within its table and hold only
// letters, digits and underscores.
struct ContractCase {
  const char* name;
  const char* event;
  std::function<json()> base;
  Mutation mutate;
  bool accepted;
};

// Instantiated suites carry their table's prefix, as in Receipt/Contracts. The plain
// TEST(Contracts, ...) tests further down form a suite of their own and do not use this fixture.
class Contracts : public ::testing::TestWithParam<ContractCase> {};

// A refusal arrives as a ProtocolError event, not as an empty optional, so an empty result fails
// accepted and refused cases alike. Only acceptance is compared here; the error codes have their
// own test below.
TEST_P(Contracts, AcceptOrRefuseAsTabled) {
  const auto& c = GetParam();
  json data = c.base();
  c.mutate(data);
  const auto event = decode(c.event, data);
  ASSERT_TRUE(event);
  EXPECT_EQ(!event->is<AIEvent::ProtocolError>(), c.accepted) << data.dump();
}

// For cases where the base is already what is being tested, including the subagent payloads that
// are refused as built.
const Mutation keep = [](json&) {};

INSTANTIATE_TEST_SUITE_P(
    Receipt, Contracts,
    ::testing::Values(
        ContractCase{"valid", "interaction.receipt", receipt, keep, true},
        ContractCase{"duplicateNumber", "interaction.receipt", receipt, [](json& d) { d["duplicate"] = 1; }, false},
        ContractCase{"upperDigest", "interaction.receipt", receipt,
                     [](json& d) { d["request_digest"] = std::string(64, 'A'); }, false},
        ContractCase{"digest63", "interaction.receipt", receipt,
                     [](json& d) { d["request_digest"] = std::string(63, 'a'); }, false},
        ContractCase{"extraKey", "interaction.receipt", receipt, [](json& d) { d["x"] = 1; }, false},
        ContractCase{"idOver128", "interaction.receipt", receipt,
                     [](json& d) { d["receipt_id"] = std::string(129, 'r'); }, false}),
    [](const auto& info) { return info.param.name; });

// The lengths 65 and 33 show what is refused for category and policy_version; no case here fixes
// the longest value accepted.
INSTANTIATE_TEST_SUITE_P(
    ReportDraft, Contracts,
    ::testing::Values(
        ContractCase{"valid", "report.draft", reportDraft, keep, true},
        ContractCase{"nullCategory", "report.draft", reportDraft, [](json& d) { d["category"] = nullptr; }, true},
        ContractCase{"category65", "report.draft", reportDraft,
                     [](json& d) { d["category"] = std::string(65, 'c'); }, false},
        ContractCase{"categoryMissing", "report.draft", reportDraft, [](json& d) { d.erase("category"); }, false},
        ContractCase{"severityNumber", "report.draft", reportDraft, [](json& d) { d["severity"] = 2; }, false},
        ContractCase{"policy33", "report.draft", reportDraft,
                     [](json& d) { d["policy_version"] = std::string(33, 'p'); }, false}),
    [](const auto& info) { return info.param.name; });

// Digest and flag are tried in their four pairings: null with false and digest with true pass, the
// two mixed pairs fail. The expiry must be a positive integer, so 0, -5, 1.5, "1" and true are
// refused. The token cases each spoil one trait; tokenTwoParts keeps 96 characters after the
// marker (32 + 64) but lacks the second dot.
INSTANTIATE_TEST_SUITE_P(
    ReportReady, Contracts,
    ::testing::Values(
        ContractCase{"nullWithFalse", "report.ready", reportReady, keep, true},
        ContractCase{"digestWithTrue", "report.ready", reportReady,
                     [](json& d) {
                       // Both fields must move together, because either change alone is one of the
                       // refused cases below.
                       d["context_digest"] = kDigest;
                       d["include_context"] = true;
                     },
                     true},
        ContractCase{"nullWithTrue", "report.ready", reportReady, [](json& d) { d["include_context"] = true; }, false},
        ContractCase{"digestWithFalse", "report.ready", reportReady, [](json& d) { d["context_digest"] = kDigest; },
                     false},
        ContractCase{"expiresZero", "report.ready", reportReady, [](json& d) { d["expires_at_unix"] = 0; }, false},
        ContractCase{"expiresNegative", "report.ready", reportReady, [](json& d) { d["expires_at_unix"] = -5; }, false},
        ContractCase{"expiresFraction", "report.ready", reportReady, [](json& d) { d["expires_at_unix"] = 1.5; },
                     false},
        ContractCase{"expiresString", "report.ready", reportReady, [](json& d) { d["expires_at_unix"] = "1"; }, false},
        ContractCase{"expiresBool", "report.ready", reportReady, [](json& d) { d["expires_at_unix"] = true; }, false},
        ContractCase{"tokenWrongMarker", "report.ready", reportReady, [](json& d) { d["report_ready_token"] = kResumeToken; },
                     false},
        ContractCase{"tokenTwoParts", "report.ready", reportReady,
                     [](json& d) { d["report_ready_token"] = "rr1." + std::string(96, 'b'); }, false},
        ContractCase{"tokenEmptyMiddle", "report.ready", reportReady,
                     [](json& d) { d["report_ready_token"] = "rr1.." + std::string(64, 'b'); }, false},
        ContractCase{"tokenMiddle33", "report.ready", reportReady,
                     [](json& d) { d["report_ready_token"] = "rr1." + std::string(33, 'i') + "." + std::string(64, 'b'); },
                     false},
        ContractCase{"tokenBody63", "report.ready", reportReady,
                     [](json& d) { d["report_ready_token"] = "rr1." + std::string(32, 'i') + "." + std::string(63, 'b'); },
                     false},
        ContractCase{"tokenBadCharacter", "report.ready", reportReady,
                     [](json& d) {
                       // 31 letters and a plus sign still make 32 characters, so the length is
                       // right and only the character can cause the refusal.
                       d["report_ready_token"] = "rr1." + std::string(31, 'i') + "+." + std::string(64, 'b');
                     },
                     false},
        ContractCase{"editedNumber", "report.ready", reportReady, [](json& d) { d["edited"] = 0; }, false}),
    [](const auto& info) { return info.param.name; });

// A subagent's thread suffix and path must carry the same number, and its parent must match: t9 is
// refused where t1 passes. Draft arguments treat absence and null differently: the base has no
// category and passes, while a null one is refused, unlike in report.draft. An empty unknowns list
// passes, but one entry does not. The long draft is 16 * 1024 + 1 = 16385 characters.
INSTANTIATE_TEST_SUITE_P(
    Interaction, Contracts,
    ::testing::Values(
        ContractCase{"rootClarification", "interaction.required", clarification, keep, true},
        ContractCase{"rootWithSubPath", "interaction.required", clarification,
                     [](json& d) { d["origin_path"] = "root/sub1"; }, false},
        ContractCase{"subagent12", "interaction.required", [] { return subagent("12", "root/sub12"); }, keep, true},
        ContractCase{"subagentEmptySuffix", "interaction.required", [] { return subagent("", "root/sub"); }, keep,
                     false},
        ContractCase{"subagentLetter", "interaction.required", [] { return subagent("1a", "root/sub1a"); }, keep,
                     false},
        ContractCase{"subagentOtherNumber", "interaction.required", [] { return subagent("2", "root/sub3"); }, keep,
                     false},
        ContractCase{"subagentOtherParent", "interaction.required", [] { return subagent("2", "root/sub2"); },
                     [](json& d) { d["parent_thread_id"] = "t9"; }, false},
        ContractCase{"clarifyWithDraftKey", "interaction.required", clarification,
                     [](json& d) { d["args"]["draft"] = "x"; }, false},
        ContractCase{"sixChoices", "interaction.required", clarification,
                     [](json& d) { d["args"]["choices"] = {"1", "2", "3", "4", "5", "6"}; }, false},
        ContractCase{"blankChoice", "interaction.required", clarification,
                     [](json& d) { d["args"]["choices"] = {"a", "  "}; }, false},
        ContractCase{"choice257", "interaction.required", clarification,
                     [](json& d) { d["args"]["choices"] = {std::string(257, 'c')}; }, false},
        ContractCase{"missingQuestion", "interaction.required", clarification,
                     [](json& d) { d["args"].erase("question"); }, false},
        ContractCase{"kindCase", "interaction.required", clarification, [](json& d) { d["kind"] = "Clarify_Request"; },
                     false},
        ContractCase{"originCase", "interaction.required", clarification, [](json& d) { d["origin"] = "Root"; }, false},
        ContractCase{"expiresZero", "interaction.required", clarification, [](json& d) { d["expires_at_unix"] = 0; },
                     false},
        ContractCase{"draft", "interaction.required", draftInteraction, keep, true},
        ContractCase{"draftEmptyUnknowns", "interaction.required", draftInteraction,
                     [](json& d) { d["args"]["unknowns"] = json::array(); }, true},
        ContractCase{"draftOneUnknown", "interaction.required", draftInteraction,
                     [](json& d) { d["args"]["unknowns"] = {"what version?"}; }, false},
        ContractCase{"draftNullCategory", "interaction.required", draftInteraction,
                     [](json& d) { d["args"]["category"] = nullptr; }, false},
        ContractCase{"draftOver16KiB", "interaction.required", draftInteraction,
                     [](json& d) { d["args"]["draft"] = std::string(16385, 'd'); }, false}),
    [](const auto& info) { return info.param.name; });

// Pads valid payloads with trailing spaces, which JSON ignores, so size is the only thing that
// changes between the accepted and the refused text.
TEST(Contracts, OversizedDataIsRefusedWhateverItHolds) {
  const struct {
    const char* event;
    json data;
    std::size_t cap;
  } cases[] = {{"interaction.receipt", receipt(), AIEvent::maxReceiptBytes},
               {"report.draft", reportDraft(), AIEvent::maxReportDraftBytes},
               {"report.ready", reportReady(), AIEvent::maxReportReadyBytes},
               {"interaction.required", clarification(), AIEvent::maxInteractionBytes}};
  for (const auto& c : cases) {
    std::string data = c.data.dump();
    // The subtraction is unsigned, so the base payload must not be longer than its cap or the
    // count would wrap to a huge number. A payload of 300 bytes under a cap of 1000 would get 700
    // spaces.
    data += std::string(c.cap - data.size(), ' ');
    EXPECT_FALSE(AIEvent::decode(c.event, data)->is<AIEvent::ProtocolError>()) << c.event;
    // One byte past the cap turns acceptance into refusal, which makes the cap itself an allowed
    // size.
    data += ' ';
    EXPECT_TRUE(AIEvent::decode(c.event, data)->is<AIEvent::ProtocolError>()) << c.event;
  }
}

// The code depends on the event's name, not on the kind of damage: an array, an empty text, an
// object without its keys and a bare number each give their own event's code. An empty optional
// compares unequal to an event, so it would fail here too.
TEST(Contracts, ViolationsCarryTheirEventsCode) {
  EXPECT_EQ(AIEvent::decode("interaction.required", "[]"), AIEvent(AIEvent::ProtocolError{"invalid_interaction_contract"}));
  EXPECT_EQ(AIEvent::decode("interaction.receipt", ""), AIEvent(AIEvent::ProtocolError{"invalid_interaction_receipt"}));
  EXPECT_EQ(AIEvent::decode("report.draft", "{}"), AIEvent(AIEvent::ProtocolError{"invalid_report_draft_contract"}));
  EXPECT_EQ(AIEvent::decode("report.ready", "1"), AIEvent(AIEvent::ProtocolError{"invalid_report_ready_contract"}));
}

// Leaves out choices to see the defaults: an empty list, with free text allowed. The question
// keeps its outer spaces, so decoding must not trim it.
TEST(Contracts, ClarificationPayloadDefaultsAndValues) {
  json data = clarification();
  data["args"] = {{"question", " Which? "}, {"reason", "r"}};
  const auto event = decode("interaction.required", data);
  ASSERT_TRUE(event && event->is<AIEvent::InteractionRequired>());
  const auto& interaction = event->as<AIEvent::InteractionRequired>()->interaction;
  EXPECT_EQ(interaction.kind, AIInteraction::Kind::clarifyRequest);
  EXPECT_EQ(interaction.question, " Which? ");
  EXPECT_TRUE(interaction.choices.empty());
  EXPECT_TRUE(interaction.allowFreeText);
  EXPECT_EQ(interaction.draft, std::nullopt);
  EXPECT_EQ(interaction.expiresAtUnix, 1700000000);
  EXPECT_EQ(interaction.resumeToken, kResumeToken);
}

// Covers both report payloads: fields the draft did not send come back as nullopt, and a grant
// with context keeps its digest and flag.
TEST(Contracts, ReportPayloads) {
  const auto draft = decode("interaction.required", draftInteraction());
  ASSERT_TRUE(draft && draft->is<AIEvent::InteractionRequired>());
  const auto& interaction = draft->as<AIEvent::InteractionRequired>()->interaction;
  EXPECT_EQ(interaction.draft, "It crashed.");
  EXPECT_EQ(interaction.severity, "high");
  EXPECT_EQ(interaction.category, std::nullopt);
  EXPECT_EQ(interaction.question, std::nullopt);

  json ready = reportReady();
  ready["context_digest"] = kDigest;
  ready["include_context"] = true;
  const auto grant = decode("report.ready", ready);
  ASSERT_TRUE(grant && grant->is<AIEvent::ReportReady>());
  // The values are positional, so their order must follow the fields of the grant. The null
  // category becomes nullopt, and the payload's thread_id has no place among these values.
  const AIReportReadyGrant expected{"call", kReadyToken, kDigest, kDigest, true, std::nullopt, "low", true,
                                    "p1",   "s1",        "r1",    1};
  EXPECT_EQ(grant->as<AIEvent::ReportReady>()->grant, expected);
}

// Names match by exact case: a capital R yields nullopt instead of the nearest kind.
TEST(Contracts, KindAndOriginRawValues) {
  EXPECT_EQ(AIInteraction::kindFromRawValue("report_draft_ready"), AIInteraction::Kind::reportDraftReady);
  EXPECT_EQ(AIInteraction::kindFromRawValue("Report_draft_ready"), std::nullopt);
  EXPECT_EQ(AIInteraction::originFromRawValue("subagent"), AIInteraction::Origin::subagent);
  EXPECT_EQ(AIInteraction::rawValue(AIInteraction::Origin::root), "root");
}

}  // namespace
}  // namespace orvel
