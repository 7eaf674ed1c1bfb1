/*
 * Pins the exact text shown for a key-value edit before it runs. A table of edits goes through
 * KeyValueCommandPreview::render and is compared as whole strings, so spacing, quoting and
 * argument order all count. The other tests go one level down, to the quoting, score and seconds
 * helpers whose forms appear in those command lines. The tests share no state and need no server.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "OrvelUI/Models/KeyValue/KeyValueCommandPreview.h"
#include "OrvelUI/Models/KeyValue/KeyValueDisplayText.h"

namespace orvel {
namespace {

using C = KeyValueChangeSet;

struct PreviewCase {
  const char* name;
  KeyValueChangeSet change;
  std::string text;
};

TEST(KeyValueCommandPreview, RendersEveryChangeSet) {
  const double inf = std::numeric_limits<double>::infinity();
  // A TTL is cut toward zero, not floored: 59.9 gives 59 and -1.5 gives -1, where a floor would
  // give -2. Only an absent TTL drops the EX part; zero keeps it, and infinity, which has no whole
  // seconds, is printed as inf.
  const std::vector<PreviewCase> cases = {
      {"set without ttl", C::Set{"k", "v", std::nullopt}, R"(SET "k" "v")"},
      {"set ttl truncated", C::Set{"k", "v", 59.9}, R"(SET "k" "v" EX 59)"},
      {"set ttl zero keeps EX", C::Set{"k", "v", 0.0}, R"(SET "k" "v" EX 0)"},
      {"set negative ttl toward zero", C::Set{"k", "v", -1.5}, R"(SET "k" "v" EX -1)"},
      {"set empty value", C::Set{"k", "", std::nullopt}, R"(SET "k" "")"},
      {"set infinite ttl", C::Set{"k", "v", inf}, R"(SET "k" "v" EX inf)"},
      {"delete", C::Delete{"user:1"}, R"(DEL "user:1")"},
      {"expire", C::Expire{"k", 90.9}, R"(EXPIRE "k" 90)"},
      {"hash set", C::HashFieldSet{"h", "f", "v"}, R"(HSET "h" "f" "v")"},
      {"hash delete", C::HashFieldDelete{"h", "f"}, R"(HDEL "h" "f")"},
      {"push head", C::ListPush{"l", "x", ListEnd::head}, R"(LPUSH "l" "x")"},
      {"push tail", C::ListPush{"l", "x", ListEnd::tail}, R"(RPUSH "l" "x")"},
      {"list remove with space", C::ListRemove{"k", "a b"}, R"(LREM "k" 0 "a b")"},
      {"set add", C::SetAdd{"s", "m"}, R"(SADD "s" "m")"},
      {"set remove", C::SetRemove{"s", "m"}, R"(SREM "s" "m")"},
      {"zadd whole score", C::SortedSetAdd{"z", "m", 1}, R"(ZADD "z" 1.0 "m")"},
      {"zadd fraction", C::SortedSetAdd{"z", "m", 0.5}, R"(ZADD "z" 0.5 "m")"},
      {"zadd negative infinity", C::SortedSetAdd{"z", "m", -inf}, R"(ZADD "z" -inf "m")"},
      {"zrem", C::SortedSetRemove{"z", "m"}, R"(ZREM "z" "m")"},
      {"xadd", C::StreamAdd{"st", "f", "v"}, R"(XADD "st" * "f" "v")"},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyValueCommandPreview::render(c.change), c.text) << c.name;
}

TEST(KeyValueCommandPreview, QuotesRawTextsUnambiguously) {
  struct Case {
    std::string raw, shown;
  };
  const std::vector<Case> cases = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"line\nbreak\r\ttab", R"("line\nbreak\r\ttab")"},
      {std::string("nul\0byte", 8), R"("nul\x00byte")"},
      {"\x7f\x1b", R"("\x7f\x1b")"},
      {"\xff\xfe", R"("\xff\xfe")"},                 // not UTF-8
      {"caf\xc3", R"("caf\xc3")"},                   // truncated sequence
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},            // é stays readable
      {"\xe2\x80\x8b", R"("\u{200B}")"},             // zero-width space
      {"\xc2\xa0", R"("\u{00A0}")"},                 // no-break space
      {"\xf0\x9f\x94\x91", "\"\xf0\x9f\x94\x91\""},  // emoji stays readable
  };
  for (const auto& c : cases) EXPECT_EQ(quotedForDisplay(c.raw), c.shown) << c.shown;
  // A separator inside a value can no longer pass for one between arguments.
  EXPECT_NE(KeyValueCommandPreview::render(C::ListRemove{"k", "a\" \"b"}),
            KeyValueCommandPreview::render(C::ListRemove{"k a", "b"}));
}

TEST(KeyValueCommandPreview, ScoreAndSecondsTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(scoreText(1), "1.0");
  EXPECT_EQ(scoreText(-3), "-3.0");
  EXPECT_EQ(scoreText(2.5), "2.5");
  EXPECT_EQ(scoreText(0.1), "0.1");
  EXPECT_EQ(scoreText(1e300), "1e+300");
  EXPECT_EQ(scoreText(inf), "inf");
  EXPECT_EQ(scoreText(-inf), "-inf");
  EXPECT_EQ(scoreText(std::nan("")), "nan");
  // One third has no exact decimal form, so the text must carry enough digits to parse back to the
  // identical double.
  EXPECT_EQ(std::stod(scoreText(1.0 / 3)), 1.0 / 3);

  EXPECT_EQ(truncatedSeconds(90.9), 90);
  EXPECT_EQ(truncatedSeconds(-1.5), -1);
  EXPECT_EQ(truncatedSeconds(inf), std::nullopt);
  EXPECT_EQ(truncatedSeconds(std::nan("")), std::nullopt);
  // This is 2^63, one above the largest int64, so converting it would overflow. The next line's
  // -2^63 is exactly the int64 minimum and must still be accepted.
  EXPECT_EQ(truncatedSeconds(9223372036854775808.0), std::nullopt);
  EXPECT_EQ(truncatedSeconds(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace orvel
