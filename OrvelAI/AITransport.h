#pragma once
// The one interface through which the application reaches the remote agent service.
// Callers hold it abstractly so that the HTTPS client can be replaced. A minimal transport
// implements createThread, the plain postMessage form, postToolResult and rankSkills; the
// defaults degrade the richer forms to a plain message and fail an interaction answer
// cleanly instead of sending it as a plain message. A subclass that overrides one
// postMessage form brings the others back into scope with `using AITransport::postMessage;`.
//
// Failures: the throwing operations throw; a message stream ends with the error; rankSkills,
// listThreads, embed and summarize answer an empty result instead.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrvelAI/AICapabilityAdvertisement.h"
#include "OrvelAI/AIEvent.h"
#include "OrvelAI/AIReportRecords.h"
#include "OrvelAI/AIToolSpec.h"
#include "OrvelAI/AITransportTypes.h"
#include "OrvelAI/AITurn.h"
#include "OrvelAI/SkillRankInput.h"
#include "OrvelPlatform/Stream.h"

namespace orvel {

class AITransport {
 public:
  using EventStream = Stream<AIStreamEvent>;

  virtual ~AITransport() = default;

  virtual std::string createThread(const std::string& dialect, const std::string& schemaDigest) = 0;

  // The plain form.
  virtual EventStream postMessage(const std::string& threadID, const std::string& text,
                                  const std::vector<AIToolSpec>& tools) = 0;
  // The context form; by default the plain form, context and dialect dropped.
  virtual EventStream postMessage(const std::string& threadID, const std::string& text,
                                  const std::vector<AIToolSpec>& tools, const std::optional<AITurnContext>& context,
                                  const std::string& dialect);
  // The capabilities form; by default the context form, capabilities dropped.
  virtual EventStream postMessage(const std::string& threadID, const std::string& text,
                                  const std::vector<AIToolSpec>& tools,
                                  const std::optional<AICapabilityAdvertisement>& capabilities,
                                  const std::optional<AITurnContext>& context, const std::string& dialect);
  // The full form; by default an answer fails at once with interactionResumeUnsupported
  // and nothing is sent, and without one it is the capabilities form.
  virtual EventStream postMessage(const std::string& threadID, const std::string& text,
                                  const std::vector<AIToolSpec>& tools,
                                  const std::optional<AICapabilityAdvertisement>& capabilities,
                                  const std::optional<AITurnContext>& context, const std::string& dialect,
                                  const std::optional<AIInteractionResume>& resume);

  virtual void postToolResult(const std::string& threadID, const std::string& callID, const std::string& dispatchNonce,
                              const std::string& capabilitySetDigest, const std::string& status,
                              const std::optional<std::string>& resultJSON) = 0;
  virtual std::vector<std::string> rankSkills(const std::vector<SkillRankInput>& skills, const std::string& query) = 0;
  virtual std::vector<AIThreadSummary> listThreads(const std::optional<std::string>& dialect, int limit,
                                                   std::optional<std::int64_t> beforeUpdatedAt,
                                                   const std::optional<std::string>& beforeID);
  virtual std::vector<AITurn> loadThread(const std::string& id);
  virtual void deleteThread(const std::string& id);
  // By default throws AIReportSubmissionError::unavailable("report_submission_unsupported").
  virtual AIReportReceipt submitReport(const AIReportSubmission& submission);
  virtual std::vector<float> embed(const std::string& text);
  virtual std::string summarize(const std::string& previous, const std::vector<AIContextMessage>& messages);
};

}  // namespace orvel
