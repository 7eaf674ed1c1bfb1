#pragma once
// Server-sent events ("text/event-stream"): bytes are cut into lines and lines into
// events, each a name and its data text. A subset of the format: only "event" and "data"
// fields count; a line without ":" is skipped; a carriage return alone ends no line.
#include <string>
#include <string_view>
#include <vector>

#include "OrvelPlatform/Stream.h"

namespace orvel {

struct SSERawEvent {
  std::string event = "message";
  std::string data;  // the data lines joined with line feeds
  bool operator==(const SSERawEvent&) const = default;
};

// Assembles text into events; owned by one reader, never shared.
class SSEParser {
 public:
  // The events that `chunk` completes, in stream order.
  std::vector<SSERawEvent> feed(std::string_view chunk);

 private:
  void handleLine(std::string_view line, std::vector<SSERawEvent>& out);

  std::string buffer_;
  std::string currentEvent_ = "message";
  std::vector<std::string> currentData_;
};

// Takes the body's bytes piece by piece and decodes each complete line as UTF-8 (bad
// sequences become U+FFFD) before the parser sees it, so a character split between two
// pieces is never mangled.
class SSEByteReader {
 public:
  std::vector<SSERawEvent> feed(std::string_view bytes);
  // At the end of the body: an event whose closing empty line never came is dropped.
  std::vector<SSERawEvent> finish();

 private:
  SSEParser parser_;
  std::string pending_;  // bytes after the last line feed
};

// The events of a stream of body pieces, read on a producer of their own; the output
// fails with the input's failure after the events before it, and cancelling the output
// cancels the input.
Stream<SSERawEvent> sseEvents(Stream<std::string> bytes);

}  // namespace orvel
