// The contracts of "interaction.required", "interaction.receipt", "report.draft" and
// "report.ready". Any failed check rejects the whole payload; nothing partial is kept.
#include <nlohmann/json.hpp>

#include "OrvelAI/AIEvent.h"
#include "OrvelAI/AIEventJSON.h"
#include "OrvelAI/AIText.h"

namespace orvel {

namespace {

using aijson::member;
using nlohmann::json;

// The sub-agent's number from its thread: what follows "<thread>-sub" in its origin thread.
bool originMatchesThreads(AIInteraction::Origin origin, const std::string& threadID, const std::string& originThreadID,
                          const std::string& originPath, const std::string& parentThreadID) {
  // The root agent speaks for itself, so all three thread ids must be equal and the path must be
  // the bare word "root".
  if (origin == AIInteraction::Origin::root)
    return threadID == originThreadID && threadID == parentThreadID && originPath == "root";
  // For a sub-agent the parent is the conversation's thread, and the number in the origin thread
  // must be repeated in the path. With thread "t1" and origin thread "t1-sub2" the suffix is "2",
  // so only the path "root/sub2" passes; "root/sub3" is refused.
  if (threadID != parentThreadID) return false;
  const std::string prefix = threadID + "-sub";
  const std::string suffix = originThreadID.starts_with(prefix) ? originThreadID.substr(prefix.size()) : "";
  return originPath == "root/sub" + suffix && aitext::isAllNumeric(suffix);
}

// Strings that are non-blank and at most `maxBytes` long, at most `maxCount` of them.
std::optional<std::vector<std::string>> boundedStringList(const json* value, std::size_t maxCount,
                                                          std::size_t maxBytes) {
  // A list that was left out counts as empty, not as a failure; callers see nullopt only for a
  // list that is present and wrong.
  if (!value) return std::vector<std::string>{};
  // The type is tested before the count because size() of a JSON string or number is 1, and
  // looping over one yields the value itself: a bare "a" would otherwise pass as a list of one.
  if (!value->is_array() || value->size() > maxCount) return std::nullopt;
  std::vector<std::string> list;
  for (const auto& element : *value) {
    auto text = AIEvent::boundedNonblankString(&element, maxBytes);
    // One bad element rejects the whole list; it is not skipped.
    if (!text) return std::nullopt;
    list.push_back(std::move(*text));
  }
  return list;
}

// Fills the question part of the interaction. Everything is read and tested before the first
// assignment, so a false return leaves the interaction as it was.
bool readClarification(const json& args, AIInteraction& interaction) {
  if (!aijson::hasOnlyKeys(args, {"question", "reason", "choices", "allow_free_text"})) return false;
  auto question = AIEvent::boundedNonblankString(member(&args, "question"), 1024);
  auto reason = AIEvent::boundedNonblankString(member(&args, "reason"), 1024);
  auto choices = boundedStringList(member(&args, "choices"), 5, 256);
  // Starts as true, the meaning of a missing flag. A flag that is present replaces it, and one
  // that strictBool refuses leaves it empty, which the test below turns into a rejection. An
  // explicit false passes that test, since it asks whether there is a value and not what it is.
  std::optional<bool> allowFreeText = true;
  if (const json* flag = member(&args, "allow_free_text")) allowFreeText = AIEvent::strictBool(flag);
  if (!question || !reason || !choices || !allowFreeText) return false;
  interaction.question = std::move(question);
  interaction.reason = std::move(reason);
  interaction.choices = std::move(*choices);
  interaction.allowFreeText = *allowFreeText;
  return true;
}

// Fills the draft part of the interaction. Only the draft is required; category and severity may
// be missing. As in readClarification, nothing is assigned until all checks have passed.
bool readReportDraft(const json& args, AIInteraction& interaction) {
  if (!aijson::hasOnlyKeys(args, {"draft", "category", "severity", "unknowns"})) return false;
  // The same number of bytes as AIReportPolicy::maxDraftBytes, written out here; keep the two in
  // step.
  auto draft = AIEvent::boundedNonblankString(member(&args, "draft"), 16384);
  if (!draft) return false;
  std::optional<std::string> category, severity;
  // Looking for the member first separates the two ways to end up without a value: a missing
  // category is accepted and stays nullopt, while a present one that cannot be read rejects the
  // draft. Severity follows the same pattern.
  if (const json* value = member(&args, "category")) {
    category = AIEvent::boundedOptionalString(value, 64);
    if (!category) return false;
  }
  if (const json* value = member(&args, "severity")) {
    severity = AIEvent::boundedOptionalString(value, 32);
    if (!severity) return false;
  }
  // Open points are not accepted yet: a well-formed list must still be empty.
  auto unknowns = boundedStringList(member(&args, "unknowns"), 8, 512);
  // A list with one valid entry gets past the first test and fails the second. The interaction's
  // own unknowns is therefore never assigned and keeps its empty default.
  if (!unknowns || !unknowns->empty()) return false;
  interaction.draft = std::move(draft);
  interaction.category = std::move(category);
  interaction.severity = std::move(severity);
  interaction.allowFreeText = true;
  return true;
}

}  // namespace

// Works from the outside in: the set of keys, each field on its own, the agreement between the
// thread fields, and last the args, whose shape depends on the kind.
std::optional<AIInteraction> AIEvent::decodeInteraction(const json* object) {
  if (!object || !aijson::hasExactKeys(*object, {"call_id", "kind", "args", "resume_token", "origin",
                                                 "registry_version", "tool_version", "schema_version", "thread_id",
                                                 "origin_thread_id", "origin_path", "parent_thread_id",
                                                 "expires_at_unix"}))
    return std::nullopt;

  auto id = boundedNonblankString(member(object, "call_id"), 256);
  // The kind, token and origin are read without a length limit because stricter tests follow: the
  // token must satisfy isInteractionResumeToken, and the other two must equal one of the known
  // names.
  auto kindText = aijson::string(member(object, "kind"));
  auto token = aijson::string(member(object, "resume_token"));
  auto originText = aijson::string(member(object, "origin"));
  auto threadID = boundedNonblankString(member(object, "thread_id"), 256);
  auto originThreadID = boundedNonblankString(member(object, "origin_thread_id"), 256);
  auto originPath = boundedNonblankString(member(object, "origin_path"), 64);
  auto parentThreadID = boundedNonblankString(member(object, "parent_thread_id"), 256);
  auto expires = jsonInt64(member(object, "expires_at_unix"));
  auto registryVersion = boundedNonblankString(member(object, "registry_version"), 64);
  auto toolVersion = boundedNonblankString(member(object, "tool_version"), 64);
  auto schemaVersion = boundedNonblankString(member(object, "schema_version"), 64);
  const json* args = member(object, "args");
  // Every optional dereferenced further down is tested here, and each test stands before the first
  // use of its value, as with token and expires. A new field must join this condition before it is
  // moved from. The expiry only has to be positive; whether it has passed is not judged here.
  if (!id || !kindText || !token || !isInteractionResumeToken(*token) || !originText || !threadID ||
      !originThreadID || !originPath || !parentThreadID || !expires || *expires < 1 || !registryVersion ||
      !toolVersion || !schemaVersion || !args || !args->is_object())
    return std::nullopt;
  const auto kind = AIInteraction::kindFromRawValue(*kindText);
  const auto origin = AIInteraction::originFromRawValue(*originText);
  // Must run before the moves below, which take the contents out of the strings it compares.
  if (!kind || !origin || !originMatchesThreads(*origin, *threadID, *originThreadID, *originPath, *parentThreadID))
    return std::nullopt;

  AIInteraction interaction;
  interaction.id = std::move(*id);
  interaction.kind = *kind;
  interaction.resumeToken = std::move(*token);
  interaction.origin = *origin;
  interaction.threadID = std::move(*threadID);
  interaction.originThreadID = std::move(*originThreadID);
  interaction.originPath = std::move(*originPath);
  interaction.parentThreadID = std::move(*parentThreadID);
  interaction.expiresAtUnix = *expires;
  interaction.registryVersion = std::move(*registryVersion);
  interaction.toolVersion = std::move(*toolVersion);
  interaction.schemaVersion = std::move(*schemaVersion);
  // The kind picks the reader, so args written for the other kind fail on their keys. A failure
  // here drops the local interaction together with the envelope fields already moved into it.
  const bool argsValid = *kind == AIInteraction::Kind::clarifyRequest ? readClarification(*args, interaction)
                                                                       : readReportDraft(*args, interaction);
  if (!argsValid) return std::nullopt;
  return interaction;
}

// The caller passes the length of the event's data because the parsed object no longer shows it;
// an oversized receipt is refused before any field is read.
std::optional<AIInteractionReceipt> AIEvent::decodeReceipt(std::size_t dataLength, const json* object) {
  if (dataLength > maxReceiptBytes || !object ||
      !aijson::hasExactKeys(*object, {"receipt_id", "client_request_id", "request_digest", "duplicate", "thread_id"}))
    return std::nullopt;
  auto receiptID = boundedNonblankString(member(object, "receipt_id"), 128);
  auto clientRequestID = boundedNonblankString(member(object, "client_request_id"), 128);
  auto digest = aijson::string(member(object, "request_digest"));
  auto duplicate = strictBool(member(object, "duplicate"));
  auto threadID = boundedNonblankString(member(object, "thread_id"), 256);
  // !duplicate asks whether the flag could be read, not what it says: a receipt with duplicate set
  // to false is accepted.
  if (!receiptID || !clientRequestID || !digest || !isSHA256Hex(*digest) || !duplicate || !threadID)
    return std::nullopt;
  // The members are set by position, and most are strings, so a changed order in
  // AIInteractionReceipt would still compile and put values in the wrong fields.
  return AIInteractionReceipt{std::move(*receiptID), std::move(*clientRequestID), std::move(*digest), *duplicate,
                              std::move(*threadID)};
}

// Decodes the announcement of a draft, which carries the draft's digest and not its text.
std::optional<AIReportDraftPreview> AIEvent::decodeReportDraft(std::size_t dataLength, const json* object) {
  if (dataLength > maxReportDraftBytes || !object ||
      !aijson::hasExactKeys(*object, {"call_id", "draft_digest", "category", "severity", "policy_version",
                                      "registry_version", "schema_version", "thread_id"}))
    return std::nullopt;
  auto callID = boundedNonblankString(member(object, "call_id"), 256);
  auto digest = aijson::string(member(object, "draft_digest"));
  auto category = nullableBoundedString(member(object, "category"), 64);
  auto severity = nullableBoundedString(member(object, "severity"), 32);
  auto policyVersion = boundedNonblankString(member(object, "policy_version"), 32);
  auto registryVersion = boundedNonblankString(member(object, "registry_version"), 64);
  auto schemaVersion = boundedNonblankString(member(object, "schema_version"), 64);
  auto threadID = boundedNonblankString(member(object, "thread_id"), 256);
  if (!callID || !digest || !isSHA256Hex(*digest) || !category || !severity || !policyVersion || !registryVersion ||
      !schemaVersion || !threadID)
    return std::nullopt;
  // The thread id had to be valid for the event to pass, but the preview has no field for it, so
  // it is dropped here. The same holds for the grant below.
  return AIReportDraftPreview{std::move(*callID),        std::move(*digest),          std::move(*category),
                              std::move(*severity),      std::move(*policyVersion),   std::move(*registryVersion),
                              std::move(*schemaVersion)};
}

// Decodes the grant that carries the token for submitting a report, with the digests of the draft
// and, if included, of the context it was given for.
std::optional<AIReportReadyGrant> AIEvent::decodeReportReady(std::size_t dataLength, const json* object) {
  if (dataLength > maxReportReadyBytes || !object ||
      !aijson::hasExactKeys(*object, {"call_id", "report_ready_token", "draft_digest", "context_digest",
                                      "include_context", "category", "severity", "edited", "policy_version",
                                      "schema_version", "registry_version", "expires_at_unix", "thread_id"}))
    return std::nullopt;
  auto callID = boundedNonblankString(member(object, "call_id"), 256);
  auto token = aijson::string(member(object, "report_ready_token"));
  auto draftDigest = aijson::string(member(object, "draft_digest"));
  // Holds two levels: the outer optional is empty when the value is unacceptable, the inner one
  // when there is no context digest.
  auto contextDigest = nullableSHA256Hex(member(object, "context_digest"));
  auto includeContext = strictBool(member(object, "include_context"));
  auto category = nullableBoundedString(member(object, "category"), 64);
  auto severity = nullableBoundedString(member(object, "severity"), 32);
  auto edited = strictBool(member(object, "edited"));
  auto policyVersion = boundedNonblankString(member(object, "policy_version"), 32);
  auto schemaVersion = boundedNonblankString(member(object, "schema_version"), 64);
  auto registryVersion = boundedNonblankString(member(object, "registry_version"), 64);
  auto expires = jsonInt64(member(object, "expires_at_unix"));
  auto threadID = boundedNonblankString(member(object, "thread_id"), 256);
  // The context flag and the digest must agree: true without a digest is rejected, and so is false
  // with one. The outer contextDigest is tested first because the comparison dereferences it.
  if (!callID || !token || !isReportReadyToken(*token) || !draftDigest || !isSHA256Hex(*draftDigest) ||
      !contextDigest || !includeContext || *includeContext != contextDigest->has_value() || !category || !severity ||
      !edited || !policyVersion || !schemaVersion || !registryVersion || !expires || *expires <= 0 || !threadID)
    return std::nullopt;
  // Set by position again, but here the schema version comes before the registry version, the
  // reverse of AIReportDraftPreview. Both are strings, so swapping them would go unnoticed by the
  // compiler.
  return AIReportReadyGrant{std::move(*callID),        std::move(*token),         std::move(*draftDigest),
                            std::move(*contextDigest), *includeContext,           std::move(*category),
                            std::move(*severity),      *edited,                   std::move(*policyVersion),
                            std::move(*schemaVersion), std::move(*registryVersion), *expires};
}

}  // namespace orvel
