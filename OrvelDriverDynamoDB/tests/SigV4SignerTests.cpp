/*
 * Checks SigV4Signer, which adds AWS Signature Version 4 headers to an HTTPRequest, both through
 * sign() and through its encoding and canonicalization helpers. One test compares a complete
 * signature with a documented value. Others sign two requests that differ in one respect and
 * compare signatures, which shows whether that respect is part of what is signed. The signing time
 * is always passed in, so results do not depend on the clock.
 */
#include "OrvelDriverDynamoDB/SigV4Signer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace orvel {
namespace {

using namespace std::chrono;

const SigV4Signer::Credentials kExampleCredentials{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", std::nullopt};
// sys_days counts in UTC, so this is 12:36:00 UTC and appears in the headers as 20150830T123600Z.
const auto kExampleTime = sys_days{2015y / 8 / 30} + 12h + 36min;

HTTPRequest request(std::string url, std::string method = "POST") {
  HTTPRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  return r;
}

// Takes the text between "SignedHeaders=", which is 14 characters long, and the next comma. It
// relies on sign() having set Authorization.
std::string signedHeaders(const HTTPRequest& r) {
  const std::string authorization = r.headers.get("Authorization").value_or("");
  const auto start = authorization.find("SignedHeaders=") + 14;
  return authorization.substr(start, authorization.find(',', start) - start);
}

// The signature is the last part of the header, so everything after the 10 characters of
// "Signature=" belongs to it.
std::string signature(const HTTPRequest& r) {
  const std::string authorization = r.headers.get("Authorization").value_or("");
  return authorization.substr(authorization.find("Signature=") + 10);
}

// The worked example of AWS's documentation: IAM ListUsers with the example credentials.
TEST(SigV4SignerTest, ReproducesTheDocumentedExampleSignature) {
  auto r = request("https://iam.amazonaws.com/?Action=ListUsers&Version=2010-05-08", "GET");
  r.headers.set("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
  // The second argument is the payload to hash, which is empty for this GET. Any change to the
  // content type, query or time would give a different signature.
  SigV4Signer::sign(r, "", kExampleCredentials, "us-east-1", "iam", kExampleTime);

  EXPECT_EQ(r.headers.get("X-Amz-Date"), "20150830T123600Z");
  EXPECT_EQ(r.headers.get("Authorization"),
            "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/iam/aws4_request, "
            "SignedHeaders=content-type;host;x-amz-date, "
            "Signature=5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7");
  EXPECT_FALSE(r.headers.contains("X-Amz-Security-Token"));
}

TEST(SigV4SignerTest, PercentEncoding) {
  struct Case {
    std::string text;
    bool encodeSlash;
    std::string expected;
  };
  // Only letters, digits and "-._~" stay as they are. Other characters are encoded byte by byte
  // with upper-case hex, so the two UTF-8 bytes of é give %C3%A9. A slash is kept only when
  // encodeSlash is false, as a path needs.
  for (const auto& c : std::vector<Case>{
           {"AZaz09-._~", true, "AZaz09-._~"},
           {"a b", true, "a%20b"},
           {"1+1", true, "1%2B1"},
           {"caf\xC3\xA9", true, "caf%C3%A9"},
           {"a/b", true, "a%2Fb"},
           {"a/b", false, "a/b"},
           {"", true, ""},
       })
    EXPECT_EQ(SigV4Signer::awsURIEncode(c.text, c.encodeSlash), c.expected) << c.text;
}

TEST(SigV4SignerTest, CanonicalPathAndQuery) {
  // The path is decoded once and encoded again, so an escape of an unreserved character or a slash
  // does not survive, while %2A does. %2541 decodes to %41, whose percent sign is then encoded
  // again. An empty path becomes "/".
  const std::vector<std::pair<std::string, std::string>> paths{
      {"https://h.example", "/"},
      {"https://h.example/", "/"},
      {"https://h.example/a%20b/c~_", "/a%20b/c~_"},
      {"https://h.example/caf%C3%A9", "/caf%C3%A9"},
      {"https://h.example/a%2Fb", "/a/b"},  // decoded before splitting
      {"https://h.example/x%2Ay", "/x%2Ay"},
      {"https://h.example/%2541", "/%2541"},  // decoded once, encoded once
  };
  for (const auto& [url, expected] : paths) EXPECT_EQ(SigV4Signer::canonicalURI(url), expected) << url;

  // Pairs are sorted by name and then by value, so a=1 precedes a=3. A name without "=" still gets
  // one. A plus sign is taken literally and becomes %2B, not a space.
  const std::vector<std::pair<std::string, std::string>> queries{
      {"https://h.example/", ""},
      {"https://h.example/?b=2&a=3&a=1", "a=1&a=3&b=2"},
      {"https://h.example/?p=a/b", "p=a%2Fb"},
      {"https://h.example/?flag", "flag="},
      {"https://h.example/?q=a%20b+c", "q=a%20b%2Bc"},
  };
  for (const auto& [url, expected] : queries) EXPECT_EQ(SigV4Signer::canonicalQuery(url), expected) << url;
}

TEST(SigV4SignerTest, SessionTokenIsSignedOnlyWhenNotEmpty) {
  // An absent token and an empty one must behave alike: no header is added and nothing extra is
  // signed.
  for (const std::optional<std::string>& token : {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto r = request("https://dynamodb.us-east-1.amazonaws.com");
    r.headers.set("Content-Type", "application/x-amz-json-1.0");
    r.headers.set("X-Amz-Target", "DynamoDB_20120810.ListTables");
    SigV4Signer::sign(r, "{}", {"AK", "secret", token}, "us-east-1", "dynamodb", kExampleTime);
    EXPECT_FALSE(r.headers.contains("X-Amz-Security-Token"));
    EXPECT_EQ(signedHeaders(r), "content-type;host;x-amz-date;x-amz-target");
  }
  auto r = request("https://dynamodb.us-east-1.amazonaws.com");
  r.headers.set("Content-Type", "application/x-amz-json-1.0");
  r.headers.set("X-Amz-Target", "DynamoDB_20120810.ListTables");
  SigV4Signer::sign(r, "{}", {"AK", "secret", "token"}, "us-east-1", "dynamodb", kExampleTime);
  EXPECT_EQ(r.headers.get("X-Amz-Security-Token"), "token");
  EXPECT_EQ(signedHeaders(r), "content-type;host;x-amz-date;x-amz-security-token;x-amz-target");
}

TEST(SigV4SignerTest, HeaderValuesAreTrimmedAtTheEndsOnlyAndNamesLowerCased) {
  auto signWith = [](const std::string& name, const std::string& value) {
    auto r = request("https://h.example/");
    r.headers.set(name, value);
    SigV4Signer::sign(r, "", kExampleCredentials, "us-east-1", "svc", kExampleTime);
    return r;
  };
  const auto plain = signWith("x-custom", "a  b");
  EXPECT_EQ(signedHeaders(plain), "host;x-amz-date;x-custom");
  // Differs from plain only in the case of the name and in the outer spaces and tabs, none of
  // which may affect the signature.
  EXPECT_EQ(signature(signWith("X-CUSTOM", " \ta  b\t ")), signature(plain));
  // One inner space instead of two gives another signature, so runs of spaces inside a value are
  // not collapsed.
  EXPECT_NE(signature(signWith("x-custom", "a b")), signature(plain));
}

TEST(SigV4SignerTest, HostCarriesAnExplicitPortAndMethodDefaultsToPost) {
  EXPECT_EQ(SigV4Signer::hostValue("http://127.0.0.1:8000"), "127.0.0.1:8000");
  EXPECT_EQ(SigV4Signer::hostValue("https://dynamodb.eu-west-1.amazonaws.com"), "dynamodb.eu-west-1.amazonaws.com");
  EXPECT_EQ(SigV4Signer::hostValue("not a url"), std::nullopt);

  // 443 is already the default for https, but a port written in the URL stays in the signed host,
  // so the two signatures differ.
  auto withPort = request("https://h.example:443/");
  auto withoutPort = request("https://h.example/");
  SigV4Signer::sign(withPort, "", kExampleCredentials, "us-east-1", "svc", kExampleTime);
  SigV4Signer::sign(withoutPort, "", kExampleCredentials, "us-east-1", "svc", kExampleTime);
  EXPECT_NE(signature(withPort), signature(withoutPort));

  auto unnamed = request("https://h.example/", "");
  SigV4Signer::sign(unnamed, "", kExampleCredentials, "us-east-1", "svc", kExampleTime);
  // withoutPort was signed as POST, so equal signatures show that an empty method is signed as
  // POST too.
  EXPECT_EQ(signature(unnamed), signature(withoutPort));
}

TEST(SigV4SignerTest, ARequestWithoutHostIsLeftUntouched) {
  auto r = request("no host here");
  SigV4Signer::sign(r, "", kExampleCredentials, "us-east-1", "svc", kExampleTime);
  // Without a host, sign() returns without throwing and adds no header, so a caller has to look
  // for Authorization to notice.
  EXPECT_TRUE(r.headers.empty());
}

TEST(SigV4SignerTest, SigningTwiceAlsoSignsTheFirstAuthorization) {
  auto r = request("https://h.example/");
  SigV4Signer::sign(r, "", kExampleCredentials, "us-east-1", "svc", kExampleTime);
  // Authorization from the first call is still in the headers, so it is signed like any other
  // header. To re-sign a request without this, remove it first.
  SigV4Signer::sign(r, "", kExampleCredentials, "us-east-1", "svc", kExampleTime + 1s);
  EXPECT_EQ(r.headers.get("X-Amz-Date"), "20150830T123601Z");
  EXPECT_EQ(signedHeaders(r), "authorization;host;x-amz-date");
  // The second call replaces both headers instead of adding more. Host is signed but not stored in
  // the headers, so just X-Amz-Date and Authorization remain.
  EXPECT_EQ(r.headers.size(), 2u);
}

TEST(SigV4SignerTest, TheDateIsTakenInUTC) {
  const char* previous = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv. After that, previous is
  // only tested for null.
  const std::string saved = previous ? previous : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  // 00:30 in Tokyo on 31 August is still 30 August in UTC.
  auto r = request("https://h.example/");
  SigV4Signer::sign(r, "", kExampleCredentials, "us-east-1", "svc", sys_days{2015y / 8 / 30} + 15h + 30min);
  // The time zone belongs to the whole process, so it is put back before the checks; a variable
  // that was unset is removed rather than set to an empty string.
  if (previous)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  EXPECT_EQ(r.headers.get("X-Amz-Date"), "20150830T153000Z");
  EXPECT_NE(r.headers.get("Authorization")->find("/20150830/us-east-1/svc/aws4_request"), std::string::npos);
}

TEST(SigV4SignerTest, PayloadHashIsOfTheBytesPassedIn) {
  EXPECT_EQ(SigV4Signer::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  auto a = request("https://h.example/");
  auto b = request("https://h.example/");
  // Both requests have the same body, so the difference in signatures comes from the payload
  // argument alone. Callers must pass exactly the bytes they send.
  a.body = b.body = "ignored";
  SigV4Signer::sign(a, "", kExampleCredentials, "us-east-1", "svc", kExampleTime);
  SigV4Signer::sign(b, "x", kExampleCredentials, "us-east-1", "svc", kExampleTime);
  EXPECT_NE(signature(a), signature(b));
}

}  // namespace
}  // namespace orvel
