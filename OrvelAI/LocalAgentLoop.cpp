/*
 * Lets a model that can only write text use tools. The run keeps a transcript, builds a new prompt
 * from it for each round, and passes the streamed text through a StreamGate that releases what
 * cannot be a tool call. When the stream ends, the held tail decides what follows: a clarification
 * or an answer ends the run, while a tool result or a correction is added to the transcript for
 * the next round. The transcript is what the model remembers between rounds; the shown text builds
 * up across them.
 */
#include "OrvelAI/LocalAgentLoop.h"

#include <syslog.h>

#include <algorithm>

#include "OrvelAI/AIText.h"
#include "OrvelPlatform/Error.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

namespace {

using nlohmann::json;

// The line goes in as an argument, not as the format, because it may contain percent signs.
void writeSystemLog(const std::string& line) { syslog(LOG_USER | LOG_INFO, "%s", line.c_str()); }


bool offers(const std::vector<AIToolSpec>& tools, const std::string& name) {
  return std::any_of(tools.begin(), tools.end(), [&](const AIToolSpec& t) { return t.name == name; });
}

// Without a non-blank text question this yields nothing, and the caller then treats the call like
// one to any other tool. Optional fields of the wrong type are ignored.
std::optional<LocalClarification> clarificationFrom(const LocalToolCallText& call) {
  if (call.name != "clarify_request") return std::nullopt;
  const auto question = call.args.find("question");
  if (question == call.args.end() || !question->is_string() || aitext::isBlank(question->get_ref<const std::string&>()))
    return std::nullopt;
  LocalClarification clarification;
  clarification.question = question->get<std::string>();
  if (auto reason = call.args.find("reason"); reason != call.args.end() && reason->is_string())
    clarification.reason = reason->get<std::string>();
  if (auto choices = call.args.find("choices"); choices != call.args.end() && choices->is_array()) {
    // Choices are taken whole or not at all: a single entry that is not text drops the list.
    const bool allText = std::all_of(choices->begin(), choices->end(), [](const json& c) { return c.is_string(); });
    if (allText)
      for (const auto& choice : *choices) clarification.choices.push_back(choice.get<std::string>());
  }
  if (auto flag = call.args.find("allow_free_text"); flag != call.args.end() && flag->is_boolean())
    clarification.allowFreeText = flag->get<bool>();
  return clarification;
}

}  // namespace

// ---- the gate

std::size_t StreamGate::safePrefixEnd(std::string_view text) {
  // Walks line by line to the first one that must be held. "Hi" gives 2, the whole text; "Hi\n{"
  // gives 3, the start of the second line. A line with nothing but white space so far is held too,
  // as its first real character is still to come. Adding text never lowers the result, which the
  // caller relies on when it releases the difference.
  std::size_t lineStart = 0;
  while (true) {
    const std::size_t first = lineStart + aitext::leadingWhitespaceLength(text.substr(lineStart));
    if (first >= text.size()) return lineStart;
    if (text[first] == '{' || text[first] == '`') return lineStart;
    const auto lineBreak = text.find('\n', lineStart);
    if (lineBreak == std::string_view::npos) return text.size();
    lineStart = lineBreak + 1;
  }
}

// ---- the pieces

std::string LocalAgentLoop::buildPrompt(const std::vector<AIToolSpec>& tools, const std::string& transcript,
                                        std::optional<AIInteractionResume::Action> resumeAction) {
  std::string prompt =
      "You are DizuvAD's on-device SQL assistant. Reply to the user conversationally in plain text. For greetings, "
      "small talk, or anything you can answer directly, just write a normal reply \u2014 do NOT output JSON. Follow "
      "the language of the current user turn; never force a fixed output language.\n"
      "\n"
      "ONLY when the request genuinely needs a database tool, reply with a SINGLE JSON object and nothing else: "
      "{\"tool\":\"<name>\",\"args\":{...}}. Never wrap a normal answer in JSON.\n"
      "\n"
      "Tools:\n";
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (i > 0) prompt += '\n';
    prompt += "- " + tools[i].name + ": " + tools[i].description;
  }
  prompt +=
      "\n- clarify_request: Ask one bounded question when a consequential requirement is missing. Args: question, "
      "reason, choices, allow_free_text.\n\n"
      "Report submission is unavailable in on-device mode. Never claim that a report was submitted.\n";
  // Resume actions reach the model as a bare code, together with the order not to show it.
  if (resumeAction)
    prompt += "A clarification was resumed with action code " + std::string(AIInteractionResume::rawValue(*resumeAction)) +
              ". Continue from the visible conversation. Do not expose the action code.";
  // Ends on an open "Assistant:" so that the model continues with its own turn.
  prompt += "\n\n" + transcript + "\nAssistant:";
  return prompt;
}

// Counts braces from the first "{" until they balance, skipping those inside strings: from x
// {"a":"}"} y it takes {"a":"}"}. Whether the result is valid JSON is left to the caller. An
// object that is never closed gives nothing.
std::optional<std::string> LocalAgentLoop::firstJSONObject(std::string_view text) {
  const auto start = text.find('{');
  if (start == std::string_view::npos) return std::nullopt;
  int depth = 0;
  bool inString = false, escaped = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0) return std::string(text.substr(start, i - start + 1));
    }
  }
  return std::nullopt;
}

std::optional<LocalToolCallText> LocalAgentLoop::parseToolCall(std::string_view text) {
  const auto objectText = firstJSONObject(text);
  if (!objectText) return std::nullopt;
  // Parsing without exceptions returns a discarded value for bad JSON, which model output often
  // is.
  const auto object = json::parse(*objectText, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  const auto tool = object.find("tool");
  if (tool == object.end() || !tool->is_string()) return std::nullopt;
  LocalToolCallText call{tool->get<std::string>()};
  if (auto args = object.find("args"); args != object.end() && args->is_object()) call.args = *args;
  return call;
}

// Tool arguments are text: strings go over without quotes and other values as their JSON, so
// {"k":5,"op":"scc"} becomes k "5" and op "scc". The replace handler substitutes invalid UTF-8
// where dump would otherwise throw.
AIToolCall::Arguments LocalAgentLoop::flatten(const json& args) {
  AIToolCall::Arguments flat;
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (it->is_string()) {
      flat[it.key()] = it->get<std::string>();
    } else {
      flat[it.key()] = it->dump(-1, ' ', false, json::error_handler_t::replace);
    }
  }
  return flat;
}

std::string LocalAgentLoop::truncatedForLocalContext(const std::string& text) {
  constexpr std::size_t limit = 2000;
  // Measured in characters, not bytes, so the cut does not split one. A text of 2500 keeps its
  // first 2000 and gains a note giving the total of 2500.
  const std::size_t count = aitext::characterCount(text);
  if (count <= limit) return text;
  return std::string(aitext::characterPrefix(text, limit)) + "... [truncated, " + std::to_string(count) +
         " chars total]";
}

// Rescues an answer the model wrapped in JSON. Unlike parseToolCall it needs the whole text to be
// one object. The keys are tried in the listed order, so "answer" wins over "text" wherever they
// stand in the object.
std::optional<std::string> LocalAgentLoop::plainAnswer(std::string_view text) {
  const auto object = json::parse(text.begin(), text.end(), nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  for (const char* key : {"response", "answer", "content", "text", "message", "reply"}) {
    const auto value = object.find(key);
    if (value != object.end() && value->is_string() && !aitext::isBlank(value->get_ref<const std::string&>()))
      return value->get<std::string>();
  }
  return std::nullopt;
}

// ---- the run

LocalAgentLoop::LocalAgentLoop(std::shared_ptr<LocalCompletionProvider> provider,
                               std::shared_ptr<AIToolExecutor> executor, SystemLog systemLog)
    : provider_(std::move(provider)),
      executor_(std::move(executor)),
      systemLog_(systemLog ? std::move(systemLog) : SystemLog(writeSystemLog)) {}

std::string LocalAgentLoop::run(const std::string& userText, const std::vector<AIToolSpec>& tools,
                                const DeltaHandler& onDelta) {
  return runUntilInteraction(userText, tools, "", std::nullopt, onDelta).completedText();
}

LocalAgentOutcome LocalAgentLoop::runUntilInteraction(const std::string& userText,
                                                      const std::vector<AIToolSpec>& tools,
                                                      const std::string& priorTranscript,
                                                      std::optional<AIInteractionResume::Action> resumeAction,
                                                      const DeltaHandler& onDelta) {
  std::string transcript = priorTranscript;
  if (!userText.empty()) transcript += "User: " + userText + "\n";
  std::string visible;
  // The one place where text is shown, which keeps the returned text equal to the joined pieces
  // given to onDelta.
  auto show = [&](std::string_view piece) {
    if (piece.empty()) return;
    visible += piece;
    if (onDelta) onDelta(std::string(piece));
  };

  for (int round = 0;; ++round) {
    StreamGate gate;
    try {
      auto pieces = provider_->stream(buildPrompt(tools, transcript, resumeAction));
      while (auto piece = pieces.next()) {
        gate.raw += *piece;
        const std::size_t safeEnd = StreamGate::safePrefixEnd(gate.raw);
        // Released bytes are skipped, so no part of the stream is shown twice.
        if (safeEnd > gate.released) {
          show(std::string_view(gate.raw).substr(gate.released, safeEnd - gate.released));
          gate.released = safeEnd;
        }
      }
    } catch (...) {
      // A broken stream ends the run without another try. The tail is shown unless it holds a
      // complete tool call, which is neither run nor shown. The log gets the length of the tail,
      // not its text.
      const auto tail = gate.heldTail();
      systemLog_("[AILocal] on-device stream failed, held tail=" + std::to_string(aitext::characterCount(tail)) +
                 " chars: " + errorDescription(std::current_exception()));
      if (!parseToolCall(tail) && !aitext::isBlank(tail)) show(tail);
      return LocalAgentOutcome::completed(visible);
    }

    const std::string tail(gate.heldTail());
    const auto trimmedTail = aitext::trimmed(tail);
    // Takes the first object found in the tail, so a call inside a code fence is recognised too.
    // Other text in the tail is then not shown.
    if (auto call = parseToolCall(tail)) {
      // Must come before the check against the offered tools: buildPrompt describes
      // clarify_request itself, so the name need not be in the list.
      if (auto clarification = clarificationFrom(*call)) return LocalAgentOutcome::clarification(*clarification);
      if (!offers(tools, call->name)) {
        std::string names;
        for (std::size_t i = 0; i < tools.size(); ++i) names += (i > 0 ? ", " : "") + tools[i].name;
        // A wrong name is answered in the transcript with the valid ones, which costs a round but
        // lets the model correct itself.
        transcript += "There is no tool named \"" + call->name + "\". Valid tools: " + names +
                      ". If no tool is needed, just reply in plain text.\n";
      } else {
        const std::string id = "local-" + Uuid::random().uppercaseString().substr(0, 8);
        const ToolOutcome outcome = executor_->execute(AIToolCall(id, call->name, flatten(call->args)));
        // When the outcome has no JSON, its status stands in, so the model still learns how the
        // call ended.
        transcript += "Assistant used tool " + call->name +
                      "; result: " + truncatedForLocalContext(outcome.resultJSON.value_or(outcome.status)) + "\n";
      }
    } else if (trimmedTail.starts_with('{')) {
      if (auto answer = plainAnswer(trimmedTail)) {
        show(*answer);
        return LocalAgentOutcome::completed(visible);
      }
      // JSON that is neither a call nor a recognised answer is kept from the user, and the model
      // is asked again.
      transcript += "Reply to the user in plain conversational text. Do NOT output JSON.\n";
    } else {
      // The untrimmed tail is shown, because its leading white space separates it from text
      // already released.
      if (!trimmedTail.empty()) show(tail);
      return LocalAgentOutcome::completed(visible);
    }

    // Rounds count from 0 to 5. If the last one brings no answer, what was shown so far is
    // returned, which may be empty.
    if (round == maxRounds - 1) {
      systemLog_("[AILocal] hit maxRounds (" + std::to_string(maxRounds) + ") without a final answer, shown=" +
                 std::to_string(aitext::characterCount(visible)) + " chars");
      return LocalAgentOutcome::completed(visible);
    }
  }
}

}  // namespace orvel
