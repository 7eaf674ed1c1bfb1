/*
 * Tests the SCRAM-SHA-256 login on two levels. The first group calls the message functions
 * directly, with fixed nonces and salts so that results can be compared exactly. The second group
 * connects to a fixture started with a user and password, and checks both the outcome and how many
 * login commands were sent. A conversation runs from the client's first message through the
 * server's parsed reply to the client's final message, which also yields the signature expected
 * from the server.
 */
#include <gtest/gtest.h>

#include "MongoFixture.h"
#include "OrvelDriverMongo/MongoDriver.h"
#include "OrvelDriverMongo/SCRAM.h"
#include "OrvelPlatform/Crypto.h"

namespace orvel {
namespace {

using test::MongoFixtureServer;

std::string errorOf(auto&& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  // Compared like an error text, so a case that should work and one that should fail fit in the
  // same table.
  return "succeeded";
}

TEST(SCRAM, UserNamesAreEscaped) {
  // A comma separates SCRAM fields and an equals sign ends a field's name, so inside a user name
  // they become =2C and =3D.
  EXPECT_EQ(SCRAM::clientFirst("a=b,c", "nonce").bare, "n=a=3Db=2Cc,r=nonce");
  EXPECT_EQ(SCRAM::clientFirstMessage(SCRAM::clientFirst("u", "x")), "n,,n=u,r=x");
}

TEST(SCRAM, ClientNonceIsThirtyTwoBase64Characters) {
  const std::string nonce = SCRAM::makeClientNonce();
  // Base64 turns 3 bytes into 4 characters, so 32 characters without padding carry 24 random
  // bytes.
  EXPECT_EQ(nonce.size(), 32u);
  EXPECT_TRUE(crypto::base64Decode(nonce).has_value());
  EXPECT_NE(nonce, SCRAM::makeClientNonce());
}

// The example conversation of RFC 7677, section 3.
TEST(SCRAM, MatchesTheRFC7677Example) {
  // A fixed nonce makes the proof reproducible. The proof and signature depend on the password,
  // salt, iteration count and the exact text of the messages exchanged.
  const auto first = SCRAM::clientFirst("user", "rOprNGfwEbeRWgbNEkqO");
  const auto serverFirst = SCRAM::parseServerFirst(
      "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096");
  const auto final = SCRAM::clientFinal("pencil", first, serverFirst);
  EXPECT_EQ(final.message,
            "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
  EXPECT_EQ(crypto::base64Encode(final.serverSignature), "6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=");
}

TEST(SCRAM, ServerFirstParsing) {
  const auto reordered = SCRAM::parseServerFirst("i=4096,s=QSXCR+Q6sek8bf92,r=abc");
  EXPECT_EQ(reordered.nonce, "abc");
  EXPECT_EQ(reordered.iterations, 4096);
  // The text is kept exactly as received, because it goes into the signed data; rebuilding it in
  // another field order would change the proof.
  EXPECT_EQ(reordered.raw, "i=4096,s=QSXCR+Q6sek8bf92,r=abc");
  // A value must be a number from end to end, so "12x" is refused, and 99999999999 is refused
  // because it does not fit a 32-bit int.
  const std::vector<std::pair<std::string, std::string>> broken = {
      {"s=QSXCR+Q6sek8bf92,i=1", "Malformed SCRAM server message: missing r="},
      {"r=a,i=1", "Malformed SCRAM server message: missing/invalid s="},
      {"r=a,s=!!!,i=1", "Malformed SCRAM server message: missing/invalid s="},
      {"r=a,s=QSXCR+Q6sek8bf92", "Malformed SCRAM server message: missing/invalid i="},
      {"r=a,s=QSXCR+Q6sek8bf92,i=12x", "Malformed SCRAM server message: missing/invalid i="},
      {"r=a,s=QSXCR+Q6sek8bf92,i=99999999999", "Malformed SCRAM server message: missing/invalid i="},
  };
  for (const auto& [message, error] : broken) EXPECT_EQ(errorOf([&] { SCRAM::parseServerFirst(message); }), error) << message;
  // The empty piece and "c", which has no equals sign, are skipped. Each piece is split at its
  // first equals sign, so b keeps "x=y=", and the later a=2 replaces a=1.
  EXPECT_EQ(SCRAM::parseFields("a=1,,b=x=y=,c,a=2"), (std::map<std::string, std::string>{{"a", "2"}, {"b", "x=y="}}));
}

TEST(SCRAM, ServerNonceMustExtendTheClientNonce) {
  const auto first = SCRAM::clientFirst("u", "abc");
  // The check is for a prefix, so a server nonce equal to the client's passes. "xabc" has the
  // client nonce in the wrong place and "ab" is too short.
  EXPECT_EQ(errorOf([&] { SCRAM::clientFinal("p", first, SCRAM::parseServerFirst("r=abc,s=AAAA,i=1")); }), "succeeded");
  EXPECT_EQ(errorOf([&] { SCRAM::clientFinal("p", first, SCRAM::parseServerFirst("r=xabc,s=AAAA,i=1")); }),
            "SCRAM server nonce did not extend the client nonce");
  EXPECT_EQ(errorOf([&] { SCRAM::clientFinal("p", first, SCRAM::parseServerFirst("r=ab,s=AAAA,i=1")); }),
            "SCRAM server nonce did not extend the client nonce");
}

TEST(SCRAM, IterationCountsOfOneOrLessUseTheFirstBlock) {
  const auto first = SCRAM::clientFirst("u", "n");
  auto withCount = [&](int iterations) {
    SCRAM::ServerFirst server = SCRAM::parseServerFirst("r=n,s=AAAA,i=1");
    server.iterations = iterations;  // same message text, so only the derivation differs
    return SCRAM::clientFinal("p", first, server);
  };
  // The first round is computed whatever the count, so 0 and -3 give the same result as 1, and
  // only from 2 on does the count change the outcome.
  EXPECT_EQ(withCount(0).message, withCount(1).message);
  EXPECT_EQ(withCount(-3).serverSignature, withCount(1).serverSignature);
  EXPECT_NE(withCount(2).message, withCount(1).message);
  // The parser lets a count of 0 through; the minimum of 4096 is applied during login, as the
  // table below shows.
  EXPECT_EQ(SCRAM::parseServerFirst("r=n,s=AAAA,i=0").iterations, 0);
}

struct LoginCase {
  const char* name;
  std::vector<std::string> fixtureArguments;
  std::string password;
  std::string error;  // "succeeded" for a login that works
  // saslStart and saslContinue commands together.
  std::size_t saslCommands;
};

TEST(SCRAMLogin, AgainstTheFixture) {
  const std::vector<std::string> ann{"--user", "ann", "--password", "s3cret", "--auth-db", "app"};
  auto with = [&](std::vector<std::string> extra) {
    auto arguments = ann;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  };
  // A normal login takes two commands, and one extra step adds an empty saslContinue. With three
  // extra steps the client gives up after saslStart and three continuations. With 4095 iterations
  // it stops after saslStart, before any proof is sent.
  const std::vector<LoginCase> cases = {
      {"right password", ann, "s3cret", "succeeded", 2},
      {"wrong password", ann, "wrong", "Connection failed: Authentication failed.", 2},
      {"wrong server signature", with({"--bad-signature"}), "s3cret",
       "Connection failed: SCRAM server signature verification failed", 2},
      {"one empty continuation", with({"--extra-steps", "1"}), "s3cret", "succeeded", 3},
      {"done never reached", with({"--extra-steps", "3"}), "s3cret",
       "Connection failed: SCRAM conversation did not reach done:true", 4},
      {"too few iterations", with({"--iterations", "4095"}), "s3cret",
       "Connection failed: SCRAM iteration count 4095 is below the minimum of 4096", 1},
      {"the minimum", with({"--iterations", "4096"}), "s3cret", "succeeded", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case starts with an empty log, so the counts belong to that case
    // alone.
    MongoFixtureServer server(c.fixtureArguments);
    auto config = server.config("app");
    config.username = "ann";
    config.password = c.password;
    std::shared_ptr<DataSourceConnection> connection;
    // When connect throws, the assignment does not happen and connection stays null, which the
    // check further down relies on.
    EXPECT_EQ(errorOf([&] { connection = MongoDriver().connect(config); }), c.error);
    EXPECT_EQ(server.commandsNamed("saslStart").size() + server.commandsNamed("saslContinue").size(), c.saslCommands);
    for (const auto& start : server.commandsNamed("saslStart")) {
      EXPECT_EQ(*start["mechanism"], OrvelDocument::string("SCRAM-SHA-256"));
      // The login goes to the connection's database, which is the one the fixture was given with
      // --auth-db.
      EXPECT_EQ(*start["$db"], OrvelDocument::string("app"));
    }
    if (connection) {
      // Commands that need a login now pass.
      EXPECT_NO_THROW(connection->listCollections());
      connection->close();
    }
  }
}

TEST(SCRAMLogin, NoUserNameMeansNoLogin) {
  MongoFixtureServer server;
  auto connection = MongoDriver().connect(server.config());
  EXPECT_TRUE(server.commandsNamed("saslStart").empty());
  connection->close();
}

TEST(SCRAMLogin, MissingPasswordIsTheEmptyText) {
  MongoFixtureServer server({"--user", "ann", "--password", ""});
  auto config = server.config("");  // authenticates against admin
  config.username = "ann";
  // The password is never set in this configuration, and the login must match a fixture user whose
  // password is empty.
  EXPECT_NO_THROW(MongoDriver().connect(config)->close());
}

}  // namespace
}  // namespace orvel
