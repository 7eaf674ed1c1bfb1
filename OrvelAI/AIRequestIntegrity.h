#pragma once
// Digests on the agent-service wire: SHA-256 as 64 lower-case hexadecimal digits. A JSON
// value's digest is taken over its canonical text: compact, the members of every object in
// ascending byte order of their keys, "/" unescaped, non-ASCII written as UTF-8, numbers
// as the JSON writer spells them. A client request id is never part of a digest.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "OrvelAI/AIReportRecords.h"
#include "OrvelAI/AITransportTypes.h"

namespace orvel {

struct AIRequestIntegrity {
  // Opens the text that a report submission's digest covers; agreed with the service.
  static constexpr std::string_view reportSubmissionDomainTag = "dizuvad.report-submission.v1";

  // The digest of the text's UTF-8 bytes.
  static std::string contentDigest(std::string_view text);
  // The digest of the value's canonical text; throws nlohmann::json::exception when the
  // value holds a string that is not UTF-8.
  static std::string digest(const nlohmann::json& value);
  // The digest of the tag, thread, call, draft digest, summary flag and digest and the
  // report-ready token, joined by NUL characters.
  static std::string reportSubmissionDigest(const AIReportSubmission& submission);
  // JSON null without a context; otherwise {"summary", "recent_messages": [{role, content}]}.
  static nlohmann::json contextObject(const std::optional<AITurnContext>& context);
  // The canonical text that digest() hashes.
  static std::string canonicalText(const nlohmann::json& value);
};

}  // namespace orvel
