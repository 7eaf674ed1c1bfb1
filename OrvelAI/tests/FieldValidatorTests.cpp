// The field rules of the strict stream contracts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "OrvelAI/AIEvent.h"

namespace orvel {
namespace {

using nlohmann::json;

json parsed(const char* text) { return json::parse(text); }

TEST(FieldValidators, BoundedNonblankString) {
  const json ascii128 = std::string(128, 'a');
  std::string twoByte;
  for (int i = 0; i < 65; ++i) twoByte += "\xC3\xA9";
  const json blank = "\t  \n", padded = "  word  ";
  EXPECT_EQ(AIEvent::boundedNonblankString(&ascii128, 128), std::string(128, 'a'));
  const json tooLong = twoByte;
  EXPECT_EQ(AIEvent::boundedNonblankString(&tooLong, 128), std::nullopt);
  EXPECT_EQ(AIEvent::boundedNonblankString(&blank, 128), std::nullopt);
  EXPECT_EQ(AIEvent::boundedNonblankString(&padded, 128), "  word  ");
  const json nbsp = "\xC2\xA0";  // no-break space: Unicode white space
  EXPECT_EQ(AIEvent::boundedNonblankString(&nbsp, 128), std::nullopt);
  EXPECT_EQ(AIEvent::boundedNonblankString(nullptr, 128), std::nullopt);
}

TEST(FieldValidators, BoundedOptionalAndNullableStrings) {
  const json empty = "", null = nullptr, five = 5, text = "abc";
  EXPECT_EQ(AIEvent::boundedOptionalString(&empty, 4), "");
  EXPECT_EQ(AIEvent::boundedOptionalString(&null, 4), std::nullopt);
  EXPECT_EQ(AIEvent::boundedOptionalString(&text, 2), std::nullopt);

  using Nullable = std::optional<std::optional<std::string>>;
  EXPECT_EQ(AIEvent::nullableBoundedString(&null, 4), Nullable(std::optional<std::string>()));
  EXPECT_EQ(AIEvent::nullableBoundedString(nullptr, 4), Nullable(std::optional<std::string>()));
  EXPECT_EQ(AIEvent::nullableBoundedString(&five, 4), std::nullopt);
  EXPECT_EQ(AIEvent::nullableBoundedString(&empty, 4), Nullable(std::string()));
  EXPECT_EQ(AIEvent::nullableBoundedString(&text, 2), std::nullopt);
}

TEST(FieldValidators, JSONIntegerAndStrictBoolean) {
  const struct {
    const char* text;
    std::optional<std::int64_t> integer;
    std::optional<bool> boolean;
  } cases[] = {{"7", 7, std::nullopt},           {"7.0", std::nullopt, std::nullopt},
               {"7e0", std::nullopt, std::nullopt}, {"true", std::nullopt, true},
               {"\"7\"", std::nullopt, std::nullopt}, {"-3", -3, std::nullopt},
               {"null", std::nullopt, std::nullopt}, {"0", 0, std::nullopt},
               {"false", std::nullopt, false},     {"18446744073709551615", std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    const json value = parsed(c.text);
    EXPECT_EQ(AIEvent::jsonInt64(&value), c.integer) << c.text;
    EXPECT_EQ(AIEvent::strictBool(&value), c.boolean) << c.text;
  }
}

TEST(FieldValidators, SHA256Hex) {
  EXPECT_TRUE(AIEvent::isSHA256Hex(std::string(64, 'f')));
  EXPECT_TRUE(AIEvent::isSHA256Hex("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(AIEvent::isSHA256Hex(std::string(63, 'a') + "A"));
  EXPECT_FALSE(AIEvent::isSHA256Hex(std::string(63, 'a')));
  EXPECT_FALSE(AIEvent::isSHA256Hex(std::string(65, 'a')));
  EXPECT_FALSE(AIEvent::isSHA256Hex(std::string(63, 'a') + "g"));
  const json number = 1, digest = std::string(64, 'a');
  EXPECT_EQ(AIEvent::nullableSHA256Hex(&number), std::nullopt);
  EXPECT_EQ(AIEvent::nullableSHA256Hex(&digest), std::optional<std::optional<std::string>>(std::string(64, 'a')));
}

TEST(FieldValidators, ControlToken) {
  EXPECT_TRUE(AIEvent::isControlToken("ABCDEFGHIJKLMNOPQRSTUVWXYZab-_09"));
  for (const char* bad : {"+", "/", "=", "."}) {
    std::string token(31, 'a');
    token.insert(10, bad);
    EXPECT_FALSE(AIEvent::isControlToken(token)) << bad;
  }
  EXPECT_FALSE(AIEvent::isControlToken(std::string(31, 'a')));
  EXPECT_FALSE(AIEvent::isControlToken(std::string(33, 'a')));
}

struct TokenCase {
  const char* name;
  std::string token;
  bool resumeValid;
  bool readyValid;
};

class VersionedTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(VersionedTokens, AsTabled) {
  EXPECT_EQ(AIEvent::isInteractionResumeToken(GetParam().token), GetParam().resumeValid);
  EXPECT_EQ(AIEvent::isReportReadyToken(GetParam().token), GetParam().readyValid);
}

const std::string id32(32, 'i'), body64(64, 'b');

INSTANTIATE_TEST_SUITE_P(
    Table, VersionedTokens,
    ::testing::Values(TokenCase{"resume", "v1." + id32 + "." + body64, true, false},
                      TokenCase{"ready", "rr1." + id32 + "." + body64, false, true},
                      TokenCase{"shortestResume", "v1.x." + body64, true, false},
                      TokenCase{"dotInBody", "v1." + id32 + "." + body64 + ".b", false, false},
                      TokenCase{"emptyId", "v1.." + body64, false, false},
                      TokenCase{"id33", "v1." + id32 + "i." + body64, false, false},
                      TokenCase{"body63", "v1." + id32 + "." + std::string(63, 'b'), false, false},
                      TokenCase{"upperMarker", "V1." + id32 + "." + body64, false, false},
                      TokenCase{"readyUpperMarker", "RR1." + id32 + "." + body64, false, false},
                      TokenCase{"badCharacterInId", "v1.i+i." + body64, false, false},
                      TokenCase{"longestBody", "v1." + id32 + "." + std::string(65536, 'b'), true, false},
                      TokenCase{"bodyTooLong", "v1." + id32 + "." + std::string(65537, 'b'), false, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvel
