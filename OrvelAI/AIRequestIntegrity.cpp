/*
 * Turns texts, JSON values and report submissions into digests that all end in contentDigest, and
 * builds the JSON form of a turn's context.
 */
#include "OrvelAI/AIRequestIntegrity.h"

#include "OrvelPlatform/Crypto.h"

namespace orvel {

std::string AIRequestIntegrity::contentDigest(std::string_view text) { return crypto::hexLower(crypto::sha256(text)); }

std::string AIRequestIntegrity::canonicalText(const nlohmann::json& value) {
  // nlohmann::json keeps object members in a std::map, so they come out in ascending order.
  return value.dump();
}

std::string AIRequestIntegrity::digest(const nlohmann::json& value) { return contentDigest(canonicalText(value)); }

// The order of the parts and every separator belong to the digest; changing either changes the
// result for the same submission.
std::string AIRequestIntegrity::reportSubmissionDigest(const AIReportSubmission& submission) {
  // A char, because appending the literal "\0" would add nothing.
  const char separator = '\0';
  std::string text(reportSubmissionDomainTag);
  text += separator;
  text += submission.threadID;
  text += separator;
  text += submission.callID;
  text += separator;
  text += contentDigest(submission.draft);
  text += separator;
  text += submission.conversationSummary ? "1" : "0";
  text += separator;
  // Without a summary the slot stays empty but keeps its separators: "0", NUL, NUL, then the
  // token.
  if (submission.conversationSummary) text += contentDigest(*submission.conversationSummary);
  text += separator;
  text += submission.reportReadyToken;
  return contentDigest(text);
}

nlohmann::json AIRequestIntegrity::contextObject(const std::optional<AITurnContext>& context) {
  if (!context) return nullptr;
  // Made an array explicitly: without messages it is written as [], where a default json value
  // would give null.
  nlohmann::json messages = nlohmann::json::array();
  for (const auto& message : context->recentMessages)
    messages.push_back({{"role", message.role}, {"content", message.content}});
  return {{"summary", context->summary}, {"recent_messages", std::move(messages)}};
}

}  // namespace orvel
