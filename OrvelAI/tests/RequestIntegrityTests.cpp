// Request digests, checked against answers computed outside the program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "OrvelAI/AIRequestIntegrity.h"

namespace orvel {
namespace {

using nlohmann::json;

// Pins the digests the client sends to fixed expected values, so a change in serialization or in
// the fields covered shows up as a mismatch. The cases go from raw content, through canonical JSON
// text and its digest, to the digest of a whole report submission, and end with the JSON object
// built from a turn's context.
TEST(RequestIntegrity, ContentDigest) {
  EXPECT_EQ(AIRequestIntegrity::contentDigest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(RequestIntegrity, JSONValueDigestsKnownAnswers) {
  const struct {
    json value;
    const char* canonical;
    const char* digest;
  } cases[] = {
      {nullptr, "null", "74234e98afe7498fb5daf1f36ac2d78acc339464f950703b8c019892f982b90b"},
      {json::parse(R"({"b":"x/y","a":1})"), R"({"a":1,"b":"x/y"})",
       "3263e165c7fa288b8955ad229332b39a55661e8a1d1a47493cdf26f04c517f36"},
      {json::parse("{\"\xC3\xA9\":\"\xC3\xBC\",\"z\":[{\"b\":null,\"a\":true}]}"),
       "{\"z\":[{\"a\":true,\"b\":null}],\"\xC3\xA9\":\"\xC3\xBC\"}",
       "086accd28dc0a6a01a456176c1771f2818a3b7402d9396df2b281d5b3a73a5e3"},
  };
  // Canonical text sorts keys at every level and adds no spaces: {"b":"x/y","a":1} becomes
  // {"a":1,"b":"x/y"}, with the slash unescaped. Non-ASCII text stays as raw UTF-8, and "z"
  // precedes the accented key because its byte is lower.
  for (const auto& c : cases) {
    EXPECT_EQ(AIRequestIntegrity::canonicalText(c.value), c.canonical);
    EXPECT_EQ(AIRequestIntegrity::digest(c.value), c.digest) << c.canonical;
  }
}

TEST(RequestIntegrity, AStringThatIsNotUTF8CannotBeDigested) {
  // The json value accepts the bad byte when built; the error comes when it is serialized.
  EXPECT_THROW(AIRequestIntegrity::digest(json("\xFF")), json::exception);
}

TEST(RequestIntegrity, ReportSubmissionDigest) {
  AIReportSubmission submission{"t1", "c1", "rr1.tok", "The draft", "Summary", "request-1"};
  EXPECT_EQ(AIRequestIntegrity::reportSubmissionDigest(submission),
            "164c3a4557c83b7511856245a7d3547c6fcbe3194c24ea4587a0a744e0793c35");
  AIReportSubmission retried = submission;
  retried.clientRequestID = "request-2";
  // The request id is outside the digest, so a different id alone leaves it unchanged.
  EXPECT_EQ(AIRequestIntegrity::reportSubmissionDigest(retried), AIRequestIntegrity::reportSubmissionDigest(submission));
  // The summary is covered, so removing it must change the digest.
  submission.conversationSummary.reset();
  EXPECT_EQ(AIRequestIntegrity::reportSubmissionDigest(submission),
            "bc72dfd1ab58754f81d968e525da762efd985369491b7f22c656fbb764ad7b54");
}

TEST(RequestIntegrity, ContextObject) {
  // No context gives null, while a default-constructed one still gives an object with both keys
  // present and empty.
  EXPECT_EQ(AIRequestIntegrity::contextObject(std::nullopt), json(nullptr));
  EXPECT_EQ(AIRequestIntegrity::contextObject(AITurnContext{}), json::parse(R"({"summary":"","recent_messages":[]})"));
  const AITurnContext context{"so far", {{"user", "hi"}, {"assistant", "hello"}}};
  EXPECT_EQ(AIRequestIntegrity::contextObject(context),
            json::parse(R"({"summary":"so far","recent_messages":[{"role":"user","content":"hi"},
                             {"role":"assistant","content":"hello"}]})"));
}

}  // namespace
}  // namespace orvel
