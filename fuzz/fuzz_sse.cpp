// Server-sent events: the same bytes give the same events however the body is cut.
#include <string>

#include "FuzzSupport.h"
#include "OrvelAI/SSEParser.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Between 1 and 16: a first byte of 18 gives 18 % 16 + 1 = 3. The + 1 matters, as a step of 0
  // would never advance the loop below.
  const std::size_t step = data[0] % 16 + 1;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  SSEByteReader whole;
  auto expected = whole.feed(body);
  for (auto& event : whole.finish()) expected.push_back(std::move(event));

  SSEByteReader pieces;
  std::vector<SSERawEvent> events;
  // substr shortens the last piece: 10 bytes with step 4 go in as 4, 4 and 2.
  for (std::size_t at = 0; at < body.size(); at += step)
    for (auto& event : pieces.feed(body.substr(at, step))) events.push_back(std::move(event));
  for (auto& event : pieces.finish()) events.push_back(std::move(event));
  FUZZ_CHECK(events == expected, "cutting the body elsewhere gives the same events");
  return 0;
}
