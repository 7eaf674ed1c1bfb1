/*
 * Checks the path from typed text to a key-value edit. The first tests cover the pure helpers that
 * trim, parse and sort text; the next covers the editors' additions, which give either a change or
 * nothing. The rest drive NewKeySheetState through a fixture that plays its caller: submit hands
 * over a change and a reply callback, and the test later invokes that callback with an error text,
 * or with nothing for success. No server is involved, so a creation stays in flight until the test
 * answers it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "OrvelUI/Models/KeyValue/KeyValueCommandPreview.h"
#include "OrvelUI/Models/KeyValue/KeyValueEditorInputs.h"
#include "OrvelUI/Models/KeyValue/KeyValueTextInput.h"
#include "OrvelUI/Models/KeyValue/NewKeySheetState.h"

namespace orvel {
namespace {

using C = KeyValueChangeSet;

TEST(KeyValueTextInput, TrimsSpaceSeparatorsAndTabsOnly) {
  EXPECT_EQ(trimmingSpacesAndTabs("  a b \t"), "a b");
  EXPECT_EQ(trimmingSpacesAndTabs("\t\t"), "");
  EXPECT_EQ(trimmingSpacesAndTabs("\xc2\xa0x\xe3\x80\x80"), "x");  // no-break and ideographic space
  // Newlines are content here, so they survive at both ends.
  EXPECT_EQ(trimmingSpacesAndTabs("\nx\n"), "\nx\n");
  // A byte that is not valid UTF-8 is kept, and the spaces around it are still trimmed.
  EXPECT_EQ(trimmingSpacesAndTabs(" \xff "), "\xff");
}

TEST(KeyValueTextInput, ParsesWholeFloatingPointLiterals) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // The whole text must be consumed: "60s" and "1e" start with a number but give nothing, and
  // surrounding spaces are refused rather than skipped.
  const std::vector<Case> cases = {
      {"1", 1},
      {"-2.5", -2.5},
      {"+3", 3},
      {"1e3", 1000},
      {"0x10", 16},
      {".5", 0.5},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1,5", std::nullopt},
      {"abc", std::nullopt},
      {"60s", std::nullopt},
      {"1e", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseFloatingPoint(c.text), c.value) << '"' << c.text << '"';
  EXPECT_TRUE(std::isinf(*parseFloatingPoint("inf")));
  EXPECT_TRUE(std::isinf(*parseFloatingPoint("-Infinity")));
  EXPECT_TRUE(std::isnan(*parseFloatingPoint("NaN")));
  // The explicit length keeps the trailing NUL in the string; a parser that stopped at the NUL
  // would wrongly accept this as 1.
  EXPECT_EQ(parseFloatingPoint(std::string("1\0", 2)), std::nullopt);
}

TEST(KeyValueTextInput, SortsByCanonicalScalarValues) {
  // "é" decomposed sorts with the precomposed one, after every ASCII letter.
  EXPECT_EQ(canonicallyAscending({"b", "\xc3\xa9z", "e\xcc\x81", "B", "a"}),
            (std::vector<std::string>{"B", "a", "b", "e\xcc\x81", "\xc3\xa9z"}));
}

// Blank and empty are different rules. Hash fields, sorted set members and stream fields are
// refused when they hold nothing but whitespace, while list values and set members are refused
// only when empty, so a single space is a valid element. Accepted text is passed on untrimmed.
TEST(KeyValueEditorInputs, AdditionsFollowEachEditorsRule) {
  struct Case {
    const char* name;
    std::optional<KeyValueChangeSet> made, expected;
  };
  const std::vector<Case> cases = {
      {"hash field of spaces", hashAddition("h", "   ", "v"), std::nullopt},
      {"hash field keeps its spaces", hashAddition("h", " a ", ""), C::HashFieldSet{"h", " a ", ""}},
      {"list empty value", listAddition("l", "", ListEnd::tail), std::nullopt},
      {"list single space", listAddition("l", " ", ListEnd::head), C::ListPush{"l", " ", ListEnd::head}},
      {"set empty member", setAddition("s", ""), std::nullopt},
      {"set single space", setAddition("s", " "), C::SetAdd{"s", " "}},
      {"zset exponent score", sortedSetAddition("z", "m", "1e3"), C::SortedSetAdd{"z", "m", 1000}},
      {"zset hexadecimal score", sortedSetAddition("z", "m", "0x10"), C::SortedSetAdd{"z", "m", 16}},
      {"zset leading space", sortedSetAddition("z", "m", " 1"), std::nullopt},
      {"zset trailing space", sortedSetAddition("z", "m", "1 "), std::nullopt},
      {"zset decimal comma", sortedSetAddition("z", "m", "1,5"), std::nullopt},
      {"zset no score", sortedSetAddition("z", "m", ""), std::nullopt},
      {"zset blank member", sortedSetAddition("z", "\t", "1"), std::nullopt},
      {"zset infinite score", sortedSetAddition("z", "m", "inf"), C::SortedSetAdd{"z", "m", INFINITY}},
      {"stream field of spaces", streamAddition("st", "  ", "v"), std::nullopt},
      {"stream empty value", streamAddition("st", "f", ""), C::StreamAdd{"st", "f", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.made, c.expected) << c.name;
  // NaN never equals itself, so this row cannot sit in the table above and is checked with isnan
  // instead. It also shows that a NaN score is accepted at this stage.
  auto nan = sortedSetAddition("z", "m", "nan");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(std::get<C::SortedSetAdd>(nan->change()).score));
}

// The sheet against a scripted caller that records what it was asked to create.
class NewKeySheet : public ::testing::Test {
 protected:
  void SetUp() override {
    sheet = NewKeySheetState::make(
        KeyValueCommandPreview::render,
        [this](const KeyValueChangeSet& change, KeyValueBrowserActions::TextDone done) {
          created.push_back(change);
          // The reply is stored rather than called, which leaves the sheet in its creating state
          // until a test answers.
          pendingAnswer = std::move(done);
        },
        [this] { ++closes; });
  }
  std::shared_ptr<NewKeySheetState> sheet;
  std::vector<KeyValueChangeSet> created;
  KeyValueBrowserActions::TextDone pendingAnswer;
  // Counts calls instead of setting a flag, so closing twice would show.
  int closes = 0;
};

// The preview is lenient about the TTL: text that does not parse, such as " 60" or "60s", just
// drops the EX part, and creation stays enabled. The complaint comes at submit. A key that trims
// to nothing gives no preview and disables creation.
TEST_F(NewKeySheet, ChangeAndPreviewFollowTheFields) {
  struct Case {
    const char *key, *ttl;
    std::optional<std::string> preview;
  };
  const std::vector<Case> cases = {
      {"  a  ", "", R"(SET "a" "v")"},
      {"a b", "", R"(SET "a b" "v")"},
      {"\t\t", "", std::nullopt},
      {"k", "60", R"(SET "k" "v" EX 60)"},
      {"k", "90.9", R"(SET "k" "v" EX 90)"},
      {"k", "1e3", R"(SET "k" "v" EX 1000)"},
      {"k", "-5", R"(SET "k" "v" EX -5)"},
      {"k", "   ", R"(SET "k" "v")"},
      {"k", " 60", R"(SET "k" "v")"},
      {"k", "abc", R"(SET "k" "v")"},
      {"k", "60s", R"(SET "k" "v")"},
  };
  sheet->setValue("v");
  for (const auto& c : cases) {
    sheet->setKey(c.key);
    sheet->setTTLText(c.ttl);
    EXPECT_EQ(sheet->previewText(), c.preview) << '"' << c.key << "\" ttl \"" << c.ttl << '"';
    EXPECT_EQ(sheet->canCreate(), c.preview.has_value());
  }
}

TEST_F(NewKeySheet, SubmitValidatesBeforeCreating) {
  struct Case {
    const char *key, *ttl;
    std::optional<std::string> error;  // none: the creation is asked for
  };
  // The TTL can fail in two ways: "60s" is not a number at all, while inf, nan and 1e300 parse as
  // numbers but cannot be held as whole seconds, so they get the range message.
  const std::vector<Case> cases = {
      {" ", "", NewKeySheetState::emptyKeyMessage},           {"k", "abc", NewKeySheetState::ttlNotNumberMessage},
      {"k", " 60", NewKeySheetState::ttlNotNumberMessage},    {"k", "60s", NewKeySheetState::ttlNotNumberMessage},
      {"k", "inf", NewKeySheetState::ttlOutOfRangeMessage},   {"k", "nan", NewKeySheetState::ttlOutOfRangeMessage},
      {"k", "1e300", NewKeySheetState::ttlOutOfRangeMessage},
  };
  // One sheet serves all rows, so each submit must replace the message left by the row before it.
  for (const auto& c : cases) {
    sheet->setKey(c.key);
    sheet->setTTLText(c.ttl);
    sheet->submit();
    EXPECT_EQ(sheet->errorMessage(), c.error) << c.key << " / " << c.ttl;
    EXPECT_FALSE(sheet->isCreating());
  }
  EXPECT_TRUE(created.empty());
  EXPECT_EQ(closes, 0);
}

TEST_F(NewKeySheet, FailureStaysOpenAndRetrySucceeds) {
  sheet->setKey("k");
  sheet->setValue("");
  sheet->submit();
  // Stops the test here if nothing was recorded, since the next line indexes the vector.
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0], (KeyValueChangeSet(C::Set{"k", "", std::nullopt})));
  EXPECT_TRUE(sheet->isCreating());
  // The key is still valid; creation is disabled because one is already in flight, which blocks a
  // second submit.
  EXPECT_FALSE(sheet->canCreate());
  pendingAnswer("WRONGTYPE nope");
  EXPECT_EQ(sheet->errorMessage(), "WRONGTYPE nope");
  EXPECT_FALSE(sheet->isCreating());
  // A failure keeps the typed fields, so the retry below only has to change the TTL.
  EXPECT_EQ(sheet->key(), "k");
  EXPECT_EQ(closes, 0);

  sheet->setTTLText("30");
  EXPECT_EQ(sheet->errorMessage(), "WRONGTYPE nope");  // stays while editing
  sheet->submit();
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[1], (KeyValueChangeSet(C::Set{"k", "", 30.0})));
  pendingAnswer(std::nullopt);
  EXPECT_EQ(sheet->errorMessage(), std::nullopt);
  EXPECT_EQ(closes, 1);
}

TEST_F(NewKeySheet, CancelDuringCreationHidesAndIgnoresTheAnswer) {
  sheet->setKey("k");
  sheet->submit();
  sheet->cancel();
  EXPECT_EQ(closes, 1);
  // The sheet has already closed once on cancel. The late answer must neither set an error nor
  // close it again, so the count stays at 1.
  pendingAnswer("late failure");
  EXPECT_EQ(sheet->errorMessage(), std::nullopt);
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace orvel
