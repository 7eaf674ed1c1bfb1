/*
 * Turns body pieces into events in two stages: the byte reader collects whole lines and decodes
 * them, and the parser gathers fields until an empty line releases an event. Unfinished lines, the
 * event name and the data lines persist between calls, so pieces may be cut anywhere but must be
 * fed in order to the same reader.
 */
#include "OrvelAI/SSEParser.h"

#include <memory>

#include "OrvelAI/AIText.h"

namespace orvel {

// The lines are views into `buffer_`, so it is trimmed only after the loop. `data: a\nda` handles
// one line and keeps `da`.
std::vector<SSERawEvent> SSEParser::feed(std::string_view chunk) {
  buffer_.append(chunk);
  std::vector<SSERawEvent> events;
  std::size_t start = 0;
  for (std::size_t lf = buffer_.find('\n'); lf != std::string::npos; lf = buffer_.find('\n', start)) {
    handleLine(std::string_view(buffer_).substr(start, lf - start), events);
    start = lf + 1;
  }
  buffer_.erase(0, start);
  return events;
}

void SSEParser::handleLine(std::string_view line, std::vector<SSERawEvent>& out) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) {
    // An empty line without data emits nothing, yet still resets the event name below.
    if (!currentData_.empty()) {
      SSERawEvent event{currentEvent_, {}};
      for (std::size_t i = 0; i < currentData_.size(); ++i) {
        if (i > 0) event.data += '\n';
        event.data += currentData_[i];
      }
      out.push_back(std::move(event));
    }
    currentEvent_ = "message";
    currentData_.clear();
    return;
  }
  if (line.front() == ':') return;  // a comment
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const auto field = line.substr(0, colon);
  auto value = line.substr(colon + 1);
  // Only one space is removed: two spaces before `a` leave ` a`.
  if (value.starts_with(' ')) value.remove_prefix(1);
  if (field == "event")
    currentEvent_ = std::string(value);
  else if (field == "data")
    currentData_.emplace_back(value);
}

std::vector<SSERawEvent> SSEByteReader::feed(std::string_view bytes) {
  std::vector<SSERawEvent> events;
  while (!bytes.empty()) {
    const auto lf = bytes.find('\n');
    if (lf == std::string_view::npos) {
      pending_.append(bytes);
      break;
    }
    // A line feed byte never occurs inside a multi-byte UTF-8 character, so cutting here splits
    // none.
    pending_.append(bytes.substr(0, lf + 1));
    bytes.remove_prefix(lf + 1);
    for (auto& event : parser_.feed(aitext::decodeUTF8Replacing(pending_))) events.push_back(std::move(event));
    pending_.clear();
  }
  return events;
}

std::vector<SSERawEvent> SSEByteReader::finish() {
  std::vector<SSERawEvent> events;
  if (!pending_.empty()) {
    events = parser_.feed(aitext::decodeUTF8Replacing(pending_));
    pending_.clear();
  }
  return events;
}

Stream<SSERawEvent> sseEvents(Stream<std::string> bytes) {
  auto input = std::make_shared<Stream<std::string>>(std::move(bytes));
  return Stream<SSERawEvent>::make([input](const Stream<SSERawEvent>::Continuation& output) {
    // Registered before the first `next`, so a cancellation reaches the input even while the loop
    // is waiting on it.
    output.onTermination([input](StreamTermination reason) {
      if (reason == StreamTermination::cancelled) input->cancel();
    });
    SSEByteReader reader;
    while (auto piece = input->next()) {
      for (auto& event : reader.feed(*piece))
        if (!output.yield(std::move(event))) return;
    }
    for (auto& event : reader.finish()) output.yield(std::move(event));
  });
}

}  // namespace orvel
