/*
 * Tests how MongoWireClient frames commands, judges replies and builds command documents. Part of
 * the tests give the client a ScriptedTransport, which plays back queued bytes and records what is
 * sent, so broken frames can be served exactly. The others talk to a MongoFixtureServer and
 * compare the command documents in its log. Scripted replies must be queued before the command
 * runs, because receive throws instead of waiting when bytes are short. Expected failures pass
 * through errorOf and are mostly compared as whole messages.
 */
#include <gtest/gtest.h>

#include <deque>

#include "MongoFixture.h"
#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelDriverMongo/MongoOpMsg.h"
#include "OrvelDriverMongo/MongoWireClient.h"

namespace orvel {
namespace {

using Doc = OrvelDocument;
using Bytes = BSON::Bytes;
using test::MongoFixtureServer;

// Runs the action, drops its result and returns what() of the exception, or "succeeded" if none
// came. A table can therefore hold good and bad outcomes in one string column.
std::string errorOf(auto&& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "succeeded";
}

Doc one() { return Doc::fromInt(1); }
Doc str(const char* text) { return Doc::string(text); }

// A transport that serves prepared bytes and keeps what was sent.
class ScriptedTransport final : public MongoTransport {
 public:
  // Does nothing, and the scripted tests send commands without connecting first, so no handshake
  // message shows up in sent.
  void connect() override {}
  void send(const Bytes& bytes) override { sent.push_back(bytes); }
  Bytes receive(std::size_t count) override {
    // A short queue throws without consuming anything, and the message names the count asked for,
    // not the count present. After close the same error comes even if bytes are left.
    if (closed || incoming.size() < count)
      throw DataSourceError::connectionLost("connection closed while reading " + std::to_string(count) + " bytes");
    Bytes out(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(count));
    incoming.erase(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(count));
    return out;
  }
  void close() override { closed = true; }

  void serve(const Bytes& bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }
  // Replies are framed with the request encoder, since OP_MSG has the same layout in both
  // directions. The id 0 is unrelated to the client's own numbers 1 and 2.
  void serveReply(const Doc::Object& body) {
    Bytes message = MongoOpMsg::encodeRequest(0, Doc::object(body));
    serve(message);
  }

  // One entry per send call. The tests read an entry as one whole message, so they rely on the
  // client passing header and body together.
  std::vector<Bytes> sent;
  std::deque<std::uint8_t> incoming;
  bool closed = false;
};

// The host must be non-empty because the client's constructor refuses a missing one. The name is
// not dialled, as the transport is supplied.
ConnectionConfig scriptedConfig() {
  ConnectionConfig config;
  config.host = "scripted";
  config.tlsMode = TLSMode::disable;
  return config;
}

TEST(RoundTrip, RequestIDsCountFromOneAndDbIsAppended) {
  auto transport = std::make_shared<ScriptedTransport>();
  MongoWireClient client(scriptedConfig(), transport);
  // The refusal comes before an id is taken or a byte sent: afterwards sent holds two messages,
  // and they are numbered 1 and 2.
  EXPECT_EQ(errorOf([&] { client.runCommand(str("not a document"), "admin"); }),
            "Query failed: Command body must be a document");
  transport->serveReply({{"ok", one()}});
  transport->serveReply({{"ok", Doc::fromDouble(1.0)}});
  client.runCommand(Doc::object({{"ping", one()}, {"$db", str("x")}}), "app");
  client.runCommand(Doc::object({{"ping", one()}}), "app");
  ASSERT_EQ(transport->sent.size(), 2u);
  EXPECT_EQ(MongoOpMsg::decodeHeader(transport->sent[0]).requestID, 1);
  EXPECT_EQ(MongoOpMsg::decodeHeader(transport->sent[1]).requestID, 2);
  // The document follows 16 header bytes, 4 flag bytes and 1 section kind byte, which makes 21. A
  // "$db" from the caller is kept and the client's own is added after it, so the first message
  // carries both.
  Bytes body(transport->sent[0].begin() + 21, transport->sent[0].end());
  std::size_t position = 0;
  EXPECT_EQ(Doc::object(BSON::decodeDocumentFields(body, position)),
            Doc::object({{"ping", one()}, {"$db", str("x")}, {"$db", str("app")}}));
}

TEST(RoundTrip, BadReplyFramesAreLostConnectionsAndCloseTheTransport) {
  // Builds just the 16 header bytes: total length, two ids and opcode 2013. The length is whatever
  // the case claims, whether or not that many bytes follow.
  auto header = [](std::int32_t length) {
    Bytes out;
    for (auto field : {length, 1, 1, 2013}) {
      auto bytes = BSON::int32LE(field);
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
  };
  Bytes corrupt = MongoOpMsg::encodeRequest(0, Doc::object({{"ok", one()}}));
  // Byte 25 is the 21 bytes before the document plus its 4-byte length. Framing stays valid, so
  // the failure comes from decoding and must still count as a lost connection.
  corrupt[25] = 0x14;  // the type byte of "ok"
  struct Case {
    const char* name;
    Bytes reply;
    std::string error;
  };
  // The length covers the header too, so header(16) promises an empty body and the first integer
  // read from it fails. In the short case 100 - 16 = 84 bytes are asked for, but only 40 - 16 = 24
  // are there. The oversized case is one byte above the limit, which already applies before any
  // connect. Opcode 2013 is 0x07DD, stored low byte first, so writing 1 and 0 to bytes 12 and 13
  // turns it into 1.
  const std::vector<Case> cases = {
      {"length below 16", header(15), "Connection lost: Malformed message length"},
      {"negative length", header(-40), "Connection lost: Malformed message length"},
      {"beyond maxMessageSizeBytes", header(48'000'001),
       "Connection lost: Reply of 48000001 bytes exceeds the server's maxMessageSizeBytes of 48000000"},
      {"exactly the header", header(16), "Connection lost: Truncated or malformed BSON while reading int32"},
      {"cut short", [&] {
         Bytes b = header(100);
         b.resize(40);
         return b;
       }(),
       "Connection lost: connection closed while reading 84 bytes"},
      {"corrupt document", corrupt, "Connection lost: Truncated or malformed BSON while reading unsupported BSON type 0x14"},
      {"old reply kind", [&] {
         Bytes b = MongoOpMsg::encodeRequest(0, Doc::object({{"ok", one()}}));
         b[12] = 1;
         b[13] = 0;
         return b;
       }(),
       "Connection lost: Unexpected MongoDB wire protocol opCode 1 (expected OP_MSG/2013)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh transport and client for each case, since the failure before it closed the old
    // transport.
    auto transport = std::make_shared<ScriptedTransport>();
    MongoWireClient client(scriptedConfig(), transport);
    transport->serve(c.reply);
    EXPECT_EQ(errorOf([&] { client.runCommand(Doc::object({{"ping", one()}}), "admin"); }), c.error);
    EXPECT_TRUE(transport->closed);  // the stream is out of step now
  }
}

TEST(RoundTrip, OkChecks) {
  struct Case {
    Doc reply;
    std::string error;
  };
  // ok must be a number equal to 1; the boolean true does not count, nor does a missing field. The
  // server's errmsg is used when it is a string, and any other value falls back to "Command
  // failed".
  const std::vector<Case> cases = {
      {Doc::object({{"ok", one()}}), "succeeded"},
      {Doc::object({{"ok", Doc::fromDouble(1.0)}}), "succeeded"},
      {Doc::object({{"ok", Doc::fromInt(0)}, {"errmsg", str("boom")}, {"code", Doc::fromInt(2)}}), "Query failed: boom"},
      {Doc::object({{"ok", Doc::fromBool(true)}}), "Query failed: Command failed"},
      {Doc::object({}), "Query failed: Command failed"},
      {Doc::object({{"ok", Doc::fromDouble(0.0)}, {"errmsg", one()}}), "Query failed: Command failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf([&] { MongoWireClient::checkOK(c.reply); }), c.error);
}

TEST(RoundTrip, CursorPages) {
  const Doc a = Doc::object({{"a", one()}});
  auto page = MongoWireClient::cursorPage(
      Doc::object({{"cursor", Doc::object({{"nextBatch", Doc::array({a})}, {"id", Doc::fromInt(77)}})}}));
  EXPECT_EQ(page.documents, std::vector<Doc>{a});
  EXPECT_EQ(page.cursorID, 77);
  // A cursor without an id reads as 0, which in MongoDB means there is nothing more to fetch. A
  // reply without a cursor field at all is an error instead.
  EXPECT_EQ(MongoWireClient::cursorPage(Doc::object({{"cursor", Doc::object({})}})).cursorID, 0);
  EXPECT_EQ(errorOf([] { MongoWireClient::cursorPage(Doc::object({{"ok", one()}})); }),
            "Query failed: Reply had no cursor field");
}

// Keys and values are joined with underscores in document order. Doubles keep their fraction, so
// 1.0 gives "x_1.0" where the integer 1 would give "x_1", and true is written as 1. A key that is
// not a document yields "index".
TEST(Commands, DefaultIndexNames) {
  EXPECT_EQ(MongoWireClient::defaultIndexName(Doc::object({{"a", one()}, {"b", Doc::fromInt(-1)}})), "a_1_b_-1");
  EXPECT_EQ(MongoWireClient::defaultIndexName(Doc::object({{"loc", str("2dsphere")}})), "loc_2dsphere");
  EXPECT_EQ(MongoWireClient::defaultIndexName(Doc::object({{"x", Doc::fromDouble(1.0)}})), "x_1.0");
  EXPECT_EQ(MongoWireClient::defaultIndexName(Doc::object({{"x", Doc::fromDouble(0.5)}})), "x_0.5");
  EXPECT_EQ(MongoWireClient::defaultIndexName(Doc::object({{"flag", Doc::fromBool(true)}})), "flag_1");
  EXPECT_EQ(MongoWireClient::defaultIndexName(Doc::object({})), "");
  EXPECT_EQ(MongoWireClient::defaultIndexName(one()), "index");
}

TEST(Commands, GeneratedObjectIDsCountUp) {
  MongoWireClient client(scriptedConfig(), std::make_shared<ScriptedTransport>());
  const std::string first = client.generateObjectIDHex(), second = client.generateObjectIDHex();
  ASSERT_EQ(first.size(), 24u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The last six hex digits, from offset 18, are a three-byte counter. It wraps at 2^24, so ffffff
  // is followed by 000000, and the modulo keeps the test from failing on that start value.
  const auto counter = [](const std::string& id) { return std::stoul(id.substr(18), nullptr, 16); };
  EXPECT_EQ(counter(second), (counter(first) + 1) % (1u << 24));
}

// GoogleTest builds a new fixture object for each test, so each has its own server and client. The
// log is cleared after connect to keep the handshake out of the commands the tests look at.
class FixtureCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<MongoWireClient>(server.config());
    client->connect();
    server.resetLog();
  }
  void TearDown() override { client->close(); }
  // Needs at least one logged command, as back() on an empty container is undefined. It must be
  // read straight after the call under test, because a later listing or ping takes its place.
  Doc lastCommand() { return server.commands().back(); }

  // Declared before the client so that it is destroyed after it, members being destroyed in
  // reverse order.
  MongoFixtureServer server;
  std::unique_ptr<MongoWireClient> client;
};

TEST_F(FixtureCommands, InsertKeepsOrAddsTheId) {
  auto kept = client->insert("app", "c", Doc::object({{"_id", Doc::fromInt(5)}, {"a", one()}}));
  EXPECT_EQ(kept.insertedCount, 1);
  EXPECT_EQ(kept.insertedID, Doc::fromInt(5));
  EXPECT_EQ(lastCommand(), Doc::object({{"insert", str("c")},
                                        {"documents", Doc::array({Doc::object({{"_id", Doc::fromInt(5)}, {"a", one()}})})},
                                        {"$db", str("app")}}));
  auto added = client->insert("app", "c", Doc::object({{"a", one()}, {"b", str("x")}}));
  EXPECT_EQ(added.insertedCount, 1);
  ASSERT_EQ(added.insertedID.kind(), Doc::Kind::objectID);
  // Copied by value, because lastCommand returns a temporary that is gone at the end of the
  // statement. The comparison below shows that a generated _id goes after the caller's fields, not
  // in front.
  const auto sent = (*lastCommand()["documents"]).arrayValue().at(0);
  EXPECT_EQ(sent, Doc::object({{"a", one()}, {"b", str("x")}, {"_id", added.insertedID}}));
  // The server reports a duplicate id inside an "ok" reply; the write still fails, with its message.
  try {
    client->insert("app", "c", Doc::object({{"_id", Doc::fromInt(5)}}));
    ADD_FAILURE() << "a duplicate id was reported as success";
  } catch (const DataSourceError& error) {
    EXPECT_EQ(error.description(), "Query failed: E11000 duplicate key error");
  }
}

TEST_F(FixtureCommands, IndexSpecifications) {
  client->insert("app", "c", Doc::object({{"a", one()}}));
  // The name is given after unique but is sent right behind key, so the client orders these
  // itself. With no name, the second call below gets the default one, "b_-1".
  client->createIndex("app", "c", Doc::object({{"a", one()}}),
                      Doc::object({{"unique", Doc::fromBool(true)}, {"name", str("by_a")}}));
  EXPECT_EQ(*lastCommand()["indexes"],
            Doc::array({Doc::object({{"key", Doc::object({{"a", one()}})}, {"name", str("by_a")}, {"unique", Doc::fromBool(true)}})}));
  client->createIndex("app", "c", Doc::object({{"b", Doc::fromInt(-1)}}), Doc::object({{"unique", Doc::fromBool(true)}}));
  EXPECT_EQ(*lastCommand()["indexes"],
            Doc::array({Doc::object({{"key", Doc::object({{"b", Doc::fromInt(-1)}})}, {"name", str("b_-1")}, {"unique", Doc::fromBool(true)}})}));
  // Asks the server again on each call, so the lists before and after dropIndex show its real
  // state.
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& index : client->listIndexes("app", "c", 1000).documents) out.push_back(index["name"]->stringValue());
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"_id_", "by_a", "b_-1"}));
  client->dropIndex("app", "c", "by_a");
  EXPECT_EQ(names(), (std::vector<std::string>{"_id_", "b_-1"}));
  EXPECT_EQ(errorOf([&] { client->dropIndex("app", "c", "by_a"); }), "Query failed: index not found with name [by_a]");
}

TEST_F(FixtureCommands, RenameGoesToAdminWithFullNames) {
  client->createCollection("app", "a");
  // Rename is sent to the admin database, so both names must carry their own database, as in
  // "app.a". dropTarget is sent as false.
  client->renameCollection("app", "a", "b");
  EXPECT_EQ(lastCommand(), Doc::object({{"renameCollection", str("app.a")},
                                        {"to", str("app.b")},
                                        {"dropTarget", Doc::fromBool(false)},
                                        {"$db", str("admin")}}));
  const auto refs = client->listCollections("app");
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0], (CollectionRef{"app", "b"}));
}

TEST_F(FixtureCommands, ServerRefusalsCarryTheServersMessage) {
  // The first create succeeds and the second collides with it; the comma runs both inside one
  // action.
  EXPECT_EQ(errorOf([&] { client->createCollection("app", "x"), client->createCollection("app", "x"); }),
            "Query failed: Collection app.x already exists.");
  EXPECT_EQ(errorOf([&] { client->aggregate("app", "x", {Doc::object({{"$bogus", one()}})}, 10); }),
            "Query failed: Unrecognized pipeline stage name: '$bogus'");
  EXPECT_EQ(errorOf([&] { client->getMore("app", "x", 12345, 10); }), "Query failed: cursor id 12345 not found");
  // A refusal leaves the connection usable.
  EXPECT_TRUE(client->ping());
}

TEST(FixtureReplies, OversizedAndBrokenRepliesAreRefused) {
  // The server announces a limit of 4000, which the client takes over on connect in place of its
  // default. The 300 seeded documents make a reply larger than that.
  MongoFixtureServer server({"--max-message-size", "4000"});
  server.seed("app", "big", 300);
  MongoWireClient client(server.config());
  client.connect();
  EXPECT_EQ(client.maxMessageSizeBytes(), 4000);
  const std::string error = errorOf([&] { client.find("app", "big", Doc::object({}), {}, {}, {}, 1000); });
  // The exact reply size is left open, so only the text on both sides of it is compared.
  EXPECT_TRUE(error.starts_with("Connection lost: Reply of ")) << error;
  EXPECT_TRUE(error.ends_with(" bytes exceeds the server's maxMessageSizeBytes of 4000")) << error;
  // The unread reply left the stream out of step, so the transport was closed.
  EXPECT_FALSE(client.ping());

  // A new client is needed, as the first one has lost its transport.
  MongoWireClient raw(server.config());
  raw.connect();
  Bytes truncated = MongoOpMsg::encodeRequest(1, Doc::object({{"ok", one()}}));
  // Only the bytes are cut; the header still claims the full length. The client therefore asks for
  // that length less the 16 header bytes, hence the + 3 - 16 below. Closing the stream makes this
  // read fail instead of waiting for the missing three bytes.
  truncated.resize(truncated.size() - 3);
  EXPECT_EQ(errorOf([&] {
              raw.runCommand(Doc::object({{"fixtureRaw", Doc::binary(truncated)}, {"close", Doc::fromBool(true)}}), "admin");
            }),
            "Connection lost: connection closed while reading " + std::to_string(truncated.size() + 3 - 16) + " bytes");
}

}  // namespace
}  // namespace orvel
