// Cutting server-sent events out of text and bytes.
#include <gtest/gtest.h>

#include "OrvelAI/SSEParser.h"

namespace orvel {
namespace {

std::vector<SSERawEvent> parseWhole(const std::string& text) {
  SSEParser parser;
  return parser.feed(text);
}

struct ParserCase {
  const char* name;
  std::string text;
  std::vector<SSERawEvent> expected;
};

class SSEParserTable : public ::testing::TestWithParam<ParserCase> {};

TEST_P(SSEParserTable, WholeAndByteByByteAgree) {
  const auto& c = GetParam();
  EXPECT_EQ(parseWhole(c.text), c.expected);

  SSEParser parser;
  std::vector<SSERawEvent> pieced;
  for (char ch : c.text)
    for (auto& event : parser.feed(std::string(1, ch))) pieced.push_back(event);
  EXPECT_EQ(pieced, c.expected);

  // The same text with CRLF line endings gives the same events.
  std::string crlf;
  for (char ch : c.text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(parseWhole(crlf), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SSEParserTable,
    ::testing::Values(
        ParserCase{"namedMultiLine", "event: x\ndata: a\ndata: b\n\n", {{"x", "a\nb"}}},
        ParserCase{"noSpace", "data:hello\n\n", {{"message", "hello"}}},
        ParserCase{"twoSpacesKeepOne", "data:  two\n\n", {{"message", " two"}}},
        ParserCase{"commentOnly", ": keep-alive\n\n", {}},
        ParserCase{"eventWithoutData", "event: x\n\ndata: y\n\n", {{"message", "y"}}},
        ParserCase{"emptyDataLines", "data: \ndata:\n\n", {{"message", "\n"}}},
        ParserCase{"dataWithoutColon", "data\ndata: z\n\n", {{"message", "z"}}},
        ParserCase{"fieldNamesAreExact", "Data: a\nEVENT: b\ndata: c\n\n", {{"message", "c"}}},
        ParserCase{"idAndRetryIgnored", "id: 7\ndata: d\nretry: 10\n\n", {{"message", "d"}}},
        ParserCase{"emptyEventName", "event:\ndata: e\n\n", {{"", "e"}}},
        ParserCase{"unterminatedDropped", "data: a\n\ndata: lost\n", {{"message", "a"}}},
        ParserCase{"twoEvents", "event: a\ndata: 1\n\nevent: b\ndata: 2\n\n", {{"a", "1"}, {"b", "2"}}}),
    [](const auto& info) { return info.param.name; });

TEST(SSEParser, CarriageReturnsAloneEndNoLine) {
  EXPECT_TRUE(parseWhole("data: a\r\r").empty());
}

TEST(SSEByteReader, InvalidUTF8BecomesReplacementCharacters) {
  SSEByteReader reader;
  auto events = reader.feed("data: a\xFF" "b\n\n");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data, "a\xEF\xBF\xBD" "b");
}

TEST(SSEByteReader, ACharacterSplitBetweenPiecesSurvives) {
  SSEByteReader reader;
  EXPECT_TRUE(reader.feed("data: caf\xC3").empty());
  auto events = reader.feed("\xA9\n\n");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data, "caf\xC3\xA9");
  EXPECT_TRUE(reader.finish().empty());
}

TEST(SSEEvents, StreamsEventsAndEndsWithoutErrorWhenTheLastEventIsUnfinished) {
  auto [input, feed] = Stream<std::string>::makeWithContinuation();
  feed.yield("event: x\nda");
  feed.yield("ta: 1\n\ndata: never");
  feed.finish();
  auto events = sseEvents(std::move(input));
  auto first = events.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (SSERawEvent{"x", "1"}));
  EXPECT_EQ(events.next(), std::nullopt);
}

TEST(SSEEvents, AFailingInputFailsTheOutputAfterItsEvents) {
  auto [input, feed] = Stream<std::string>::makeWithContinuation();
  feed.yield("data: 1\n\n");
  feed.fail(std::runtime_error("body broke"));
  auto events = sseEvents(std::move(input));
  EXPECT_TRUE(events.next());
  EXPECT_THROW(events.next(), std::runtime_error);
}

TEST(SSEEvents, CancellingTheOutputCancelsTheInput) {
  auto [input, feed] = Stream<std::string>::makeWithContinuation();
  {
    auto events = sseEvents(std::move(input));
    feed.yield("data: 1\n\n");
    EXPECT_TRUE(events.next());
  }  // dropping the output cancels it
  for (int i = 0; i < 500 && !feed.isCancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(feed.isCancelled());
}

}  // namespace
}  // namespace orvel
