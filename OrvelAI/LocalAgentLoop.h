#pragma once
// The agent loop of an on-device turn. It writes one prompt describing the tools and the
// conversation, streams the model's answer to the user while holding back whatever may be
// a tool call (a line that opens with "{" or "`"), runs a tool call written as a single
// JSON object through the executor, adds its result to the transcript and asks the model
// again, for at most six model runs. It ends with the shown text or a clarification.
//
// runUntilInteraction blocks; call it off the main thread. onDelta and the executor are
// called on the calling thread, one at a time, in order. Nothing is thrown.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelAI/AIToolExecutor.h"
#include "OrvelAI/AITransportTypes.h"
#include "OrvelAI/LocalCompletionProvider.h"

namespace orvel {

struct LocalClarification {
  std::string question;
  std::optional<std::string> reason;
  std::vector<std::string> choices;
  bool allowFreeText = true;
  bool operator==(const LocalClarification&) const = default;
};

class LocalAgentOutcome {
 public:
  static LocalAgentOutcome completed(std::string text) { return LocalAgentOutcome(std::move(text)); }
  static LocalAgentOutcome clarification(LocalClarification clarification) {
    return LocalAgentOutcome(std::move(clarification));
  }
  bool isCompleted() const { return std::holds_alternative<std::string>(value_); }
  // The text shown during the run; empty for a clarification.
  std::string completedText() const { return isCompleted() ? std::get<std::string>(value_) : std::string(); }
  const LocalClarification* clarification() const { return std::get_if<LocalClarification>(&value_); }
  bool operator==(const LocalAgentOutcome&) const = default;

 private:
  explicit LocalAgentOutcome(std::variant<std::string, LocalClarification> value) : value_(std::move(value)) {}
  std::variant<std::string, LocalClarification> value_;
};

// The raw text of one model run and how much of it has been shown. Positions are byte
// offsets that always fall at the start of a line or at the end of the text.
struct StreamGate {
  std::string raw;
  std::size_t released = 0;

  // Everything but a line that opens (after white space) with "{" or "`", with all after
  // it, and white space after the last line break.
  static std::size_t safePrefixEnd(std::string_view text);
  std::string_view heldTail() const { return std::string_view(raw).substr(released); }
};

// A tool call the model wrote: {"tool": name, "args": {...}}.
struct LocalToolCallText {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
};

class LocalAgentLoop {
 public:
  static constexpr int maxRounds = 6;
  using DeltaHandler = std::function<void(const std::string& piece)>;
  // Where the "[AILocal]" lines go; by default the system log.
  using SystemLog = std::function<void(const std::string& line)>;

  LocalAgentLoop(std::shared_ptr<LocalCompletionProvider> provider, std::shared_ptr<AIToolExecutor> executor,
                 SystemLog systemLog = {});

  LocalAgentOutcome runUntilInteraction(const std::string& userText, const std::vector<AIToolSpec>& tools,
                                        const std::string& priorTranscript,
                                        std::optional<AIInteractionResume::Action> resumeAction,
                                        const DeltaHandler& onDelta);
  // With no prior transcript and no resume; the completed text, or empty for a clarification.
  std::string run(const std::string& userText, const std::vector<AIToolSpec>& tools, const DeltaHandler& onDelta);

  // The pieces of the loop, exposed for their own tests.
  static std::string buildPrompt(const std::vector<AIToolSpec>& tools, const std::string& transcript,
                                 std::optional<AIInteractionResume::Action> resumeAction);
  static std::optional<std::string> firstJSONObject(std::string_view text);
  static std::optional<LocalToolCallText> parseToolCall(std::string_view text);
  static AIToolCall::Arguments flatten(const nlohmann::json& args);
  static std::string truncatedForLocalContext(const std::string& text);
  static std::optional<std::string> plainAnswer(std::string_view text);

 private:
  std::shared_ptr<LocalCompletionProvider> provider_;
  std::shared_ptr<AIToolExecutor> executor_;
  SystemLog systemLog_;
};

}  // namespace orvel
