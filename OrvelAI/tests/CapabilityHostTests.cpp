// Capability negotiation: snapshots, advertisements, acceptance and authorised tool calls.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "OrvelAI/CapabilityRules.h"
#include "OrvelAI/LocalCapabilityHost.h"

namespace orvel {
namespace {

using Mode = AICapabilityTransportMode;

// Records every call and its lease; its offered tools change when `generation` does.
class RecordingExecutor : public AIToolExecutor {
 public:
  // Tests assign a new value in mid-turn to imitate a change in the offered tools; nothing is told
  // about the change.
  std::string generation = "g1";
  std::vector<AIToolCall> calls;
  std::vector<std::shared_ptr<AIExecutionLease>> leases;
  std::vector<std::string> proposals;

  // Delegates with a lease that stays valid, so both forms are recorded in the same way.
  ToolOutcome execute(const AIToolCall& call) override { return execute(call, AIExecutionLease::alwaysValid()); }
  ToolOutcome execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) override {
    // Refused calls are not recorded, so `calls` and `leases` stay parallel and hold only the
    // calls that ran.
    if (!lease->isValid()) return ToolOutcome::denied();
    calls.push_back(call);
    leases.push_back(lease);
    return ToolOutcome::ok(R"({"ran":")" + call.name + R"("})");
  }
  void streamPropose(const std::string& text) override { proposals.push_back(text); }
  std::string capabilityGeneration() const override { return generation; }
};

// The defaults make a valid spec, so a test spells out just the part it wants to be wrong. The
// last two arguments are the capability's version and the handler's version, which are checked
// separately.
AIToolSpec spec(const std::string& name, const std::string& schema = R"({"type":"object"})",
                const std::string& version = "1.0.0", const std::string& handlerVersion = "1.0.0") {
  return {name, "desc " + name, schema, version, handlerVersion};
}

// Two plain handler names and one dynamic name. fullAcceptance() answers exactly these three, so a
// change here needs the same change there.
const std::vector<AIToolSpec> kTools = {spec("run_sql"), spec("mcp:srv:query"), spec("get_schema")};

// Accepts the two handlers and rejects the dynamic tool, which together account for every name in
// kTools.
AICapabilityAcceptance fullAcceptance() {
  return {1,
          "r1",
          "s1",
          "csd",
          {{"run_sql", "1.0.0", "s1", "1.0.0", "read", "auto"}, {"get_schema", "1.0.0", "s1", "1.0.0", "read", "auto"}},
          {{"mcp:srv:query", "server_unknown"}}};
}

// Repeats "r1", "1.0.0", "s1", "read", "auto" and "csd" from fullAcceptance(). Changing either
// function alone turns the matching call into an authorization mismatch.
AIToolCall negotiatedCall(const std::string& name = "run_sql") {
  return AIToolCall("c1", name, {}, std::string(32, 'n'), "r1", "1.0.0", "s1", "read", "auto", "csd");
}

std::string errorMessage(const ToolOutcome& outcome) {
  EXPECT_EQ(outcome.status, "error");
  // A missing result is parsed as an empty object and gives "", so the caller's comparison fails
  // instead of an exception ending the test.
  return nlohmann::json::parse(outcome.resultJSON.value_or("{}")).value("error", "");
}

// Gives nullopt when nothing is thrown, so comparing the result with an expected error also fails
// if the call succeeds. Other exception types pass through and fail the test.
template <class F>
std::optional<LocalCapabilityError> capabilityErrorOf(F call) {
  try {
    call();
  } catch (const LocalCapabilityError& error) {
    return error;
  }
  return std::nullopt;
}

struct Fixture {
  // Must be declared before `host`, whose initializer uses it; members are initialised in
  // declaration order.
  std::shared_ptr<RecordingExecutor> executor = std::make_shared<RecordingExecutor>();
  LocalCapabilityHost host{executor};
};

TEST(CapabilityRules, CanonicalVersions) {
  // Three numbers without leading zeros, with an optional suffix after a hyphen. A lone 0 is
  // allowed.
  for (const char* good : {"1.0.0", "10.2.0", "1.0.0-beta.1", "0.0.0", "2.10.3-rc.1"})
    EXPECT_TRUE(capability::isCanonicalVersion(good)) << good;
  // The escaped characters are an Arabic-Indic one, a fullwidth zero and the fraction one half: a
  // check based on Unicode digits or numbers could let them in, but only ASCII digits count.
  for (const char* bad : {"1.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0+5", "v1.0.0", "1..0", "1.0.0-be ta", "",
                          "\u0661.0.0", "1.\uff10.0", "\u00bd.0.0"})
    EXPECT_FALSE(capability::isCanonicalVersion(bad)) << bad;
}

TEST(CapabilityRules, DynamicNames) {
  // These are the longest parts allowed. The refused list adds one character to each, making 65
  // for the server and 97 for the tool.
  const std::string server64(64, 's'), tool96(96, 't');
  for (const std::string& good : {std::string("skill:fmt"), std::string("mcp:srv:tool.v2"), "mcp:" + server64 + ":" + tool96})
    EXPECT_TRUE(capability::isValidDynamicName(good)) << good;
  // The other rows break the shape: an empty name, a missing tool part, a colon too many, a
  // leading underscore, a space and an unknown prefix.
  for (const std::string& bad :
       {std::string("skill:"), std::string("mcp:srv"), std::string("mcp:a:b:c"), std::string("mcp:_srv:tool"),
        "mcp:" + server64 + "s:tool", "mcp:srv:" + tool96 + "t", std::string("skill:a b"), std::string("tool:x")})
    EXPECT_FALSE(capability::isValidDynamicName(bad)) << bad;
}

TEST(CapabilityRules, ObjectSchemas) {
  EXPECT_TRUE(capability::isValidObjectSchema(R"({"type":"object","properties":{"a":{"type":"string"}}})"));
  // A $ref is refused even when nested under a property or inside anyOf. Text that isn't JSON
  // gives false and does not throw.
  for (const char* bad : {"{}", R"({"type":"array"})", R"({"type":"object","properties":{"a":{"$ref":"#/x"}}})",
                          R"({"type":"object","anyOf":[{"$ref":"#"}]})", "not json", "[]"})
    EXPECT_FALSE(capability::isValidObjectSchema(bad)) << bad;
}

TEST(BeginTurn, AdvertisesHandlersAndDynamicToolsInNameOrder) {
  Fixture f;
  // "alpha" has a schema that isValidObjectSchema would refuse, yet it is advertised: the schema
  // is checked for dynamic tools, not for plain handlers. The input is out of order to show that
  // both lists get sorted.
  const auto advertisement = f.host.beginTurn({spec("skill:b"), spec("zeta"), spec("mcp:a:x"), spec("alpha", "[]")});
  EXPECT_EQ(advertisement.protocolVersion, 1);
  EXPECT_EQ(advertisement.handlers,
            (std::vector<AILocalHandlerCapability>{{"alpha", "1.0.0"}, {"zeta", "1.0.0"}}));
  ASSERT_EQ(advertisement.dynamicTools.size(), 2u);
  EXPECT_EQ(advertisement.dynamicTools[0].name, "mcp:a:x");
  EXPECT_EQ(advertisement.dynamicTools[1].name, "skill:b");
  EXPECT_TRUE(f.host.beginTurn({spec("run_sql")}).dynamicTools.empty());
}

TEST(BeginTurn, RefusesBadSpecsAndKeepsThePreviousSnapshot) {
  // The first row's two specs differ in schema but share a name, which is enough for a duplicate.
  // The second and third rows put the bad version in different fields and expect the same error.
  const struct {
    std::vector<AIToolSpec> tools;
    LocalCapabilityError error;
  } cases[] = {
      {{spec("a"), spec("a", "{}")}, LocalCapabilityError::duplicate("a")},
      {{spec("a", "{}", "1.0")}, LocalCapabilityError::invalidVersion("a")},
      {{spec("a", "{}", "1.0.0", "1.00.0")}, LocalCapabilityError::invalidVersion("a")},
      {{spec("skill:")}, LocalCapabilityError::invalidDynamicName("skill:")},
      {{spec("mcp:srv:tool", "{}")}, LocalCapabilityError::invalidDynamicSchema("mcp:srv:tool")},
  };
  Fixture f;
  // This turn is the snapshot that has to survive. The call after the loop can run only if all
  // five refused beginTurn calls left it and its local mode in place.
  f.host.beginLocalTurn({spec("run_sql")});
  for (const auto& c : cases) EXPECT_EQ(capabilityErrorOf([&] { f.host.beginTurn(c.tools); }), c.error);
  EXPECT_EQ(f.host.execute(AIToolCall("c", "run_sql", {})).status, "ok");
  EXPECT_EQ(LocalCapabilityError::duplicate("a").description(), "Duplicate local AI capability.");
}

TEST(Accept, ChecksTheAcceptanceAgainstTheSnapshot) {
  using Mutation = std::function<void(AICapabilityAcceptance&)>;
  // Each row alters one aspect of a valid acceptance. Every advertised name must be in exactly one
  // of the two lists: dropping the rejection covers two of three names, and adding run_sql to the
  // rejections puts it in both.
  const struct {
    const char* name;
    Mutation mutate;
    bool valid;
  } cases[] = {
      {"full", [](auto&) {}, true},
      {"allAcceptedNoneRejected",
       [](auto& a) {
         // Moves the dynamic tool from one list to the other, so three accepted and none rejected
         // still covers the snapshot.
         a.rejected.clear();
         a.accepted.push_back({"mcp:srv:query", "1.0.0", "s1", "1.0.0", "write", "always"});
       },
       true},
      {"oneLeftOut", [](auto& a) { a.rejected.clear(); }, false},
      {"unknownID", [](auto& a) { a.rejected[0].id = "other"; }, false},
      {"inBothLists", [](auto& a) { a.rejected.push_back({"run_sql", "dup"}); }, false},
      {"handlerVersionDiffers", [](auto& a) { a.accepted[0].handlerVersion = "2.0.0"; }, false},
      {"emptyRisk", [](auto& a) { a.accepted[0].risk = ""; }, false},
      {"emptyCode", [](auto& a) { a.rejected[0].code = ""; }, false},
      {"protocol2", [](auto& a) { a.protocolVersion = 2; }, false},
      {"emptyDigest", [](auto& a) { a.capabilitySetDigest = ""; }, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.host.beginTurn(kTools);
    f.host.setTransportMode(Mode::negotiated);
    auto acceptance = fullAcceptance();
    c.mutate(acceptance);
    const auto error = capabilityErrorOf([&] { f.host.accept(acceptance); });
    EXPECT_EQ(!error.has_value(), c.valid) << c.name;
    // A refused acceptance must not be stored either, or later calls could be authorised against
    // it.
    EXPECT_EQ(f.host.acceptance().has_value(), c.valid) << c.name;
  }
}

TEST(Accept, OnlyInANegotiatedTurn) {
  Fixture f;
  f.host.beginTurn(kTools);
  // No mode has been set yet, and that is refused with the same error as the legacy mode below.
  EXPECT_EQ(capabilityErrorOf([&] { f.host.accept(fullAcceptance()); }), LocalCapabilityError::invalidAcceptance());
  f.host.setTransportMode(Mode::legacy);
  EXPECT_EQ(capabilityErrorOf([&] { f.host.accept(fullAcceptance()); }), LocalCapabilityError::invalidAcceptance());
}

TEST(TransportMode, TheFirstModeSticks) {
  Fixture f;
  f.host.beginTurn(kTools);
  f.host.setTransportMode(Mode::negotiated);
  // Setting the same mode again is harmless; only a different one throws.
  EXPECT_NO_THROW(f.host.setTransportMode(Mode::negotiated));
  EXPECT_EQ(capabilityErrorOf([&] { f.host.setTransportMode(Mode::legacy); }), LocalCapabilityError::invalidAcceptance());
}

TEST(Execute, AuthorisesCallsByModeAndAcceptance) {
  // Rows with a `refusal` text expect an error outcome, the others expect the call to reach the
  // executor. "otherRisk" asks for "write" where "read" was accepted, and "noDigest" leaves out
  // the last argument. The bare calls carry no authorization fields and still run in the legacy
  // and local modes.
  const struct {
    const char* name;
    std::optional<Mode> mode;
    bool accept;
    AIToolCall call;
    std::optional<std::string> refusal;  // none: the call runs
  } cases[] = {
      {"notAdvertised", Mode::legacy, false, AIToolCall("c", "drop_all", {}), "Capability was not advertised for this turn"},
      {"noMode", std::nullopt, false, negotiatedCall(), "Capability transport mode was not established"},
      {"negotiatedWithoutAcceptance", Mode::negotiated, false, negotiatedCall(), "Capability negotiation did not complete"},
      {"negotiatedMatch", Mode::negotiated, true, negotiatedCall(), std::nullopt},
      {"rejectedTool", Mode::negotiated, true, negotiatedCall("mcp:srv:query"), "Capability authorization mismatch"},
      {"noDigest", Mode::negotiated, true, AIToolCall("c", "run_sql", {}, std::nullopt, "r1", "1.0.0", "s1", "read", "auto"),
       "Capability authorization mismatch"},
      {"otherRisk", Mode::negotiated, true,
       AIToolCall("c", "run_sql", {}, std::nullopt, "r1", "1.0.0", "s1", "write", "auto", "csd"),
       "Capability authorization mismatch"},
      {"legacyBareCall", Mode::legacy, false, AIToolCall("c", "run_sql", {}), std::nullopt},
      {"localBareCall", Mode::local, false, AIToolCall("c", "mcp:srv:query", {}), std::nullopt},
  };
  for (const auto& c : cases) {
    // A new host for each row, since a mode once set can't be changed within the turn.
    Fixture f;
    f.host.beginTurn(kTools);
    if (c.mode) f.host.setTransportMode(*c.mode);
    if (c.accept) f.host.accept(fullAcceptance());
    const auto outcome = f.host.execute(c.call);
    if (c.refusal) {
      EXPECT_EQ(errorMessage(outcome), *c.refusal) << c.name;
      // The host has to refuse before it calls the executor, not merely report an error
      // afterwards.
      EXPECT_TRUE(f.executor->calls.empty()) << c.name;
    } else {
      EXPECT_EQ(outcome, ToolOutcome::ok(R"({"ran":")" + c.call.name + R"("})")) << c.name;
      ASSERT_EQ(f.executor->calls.size(), 1u) << c.name;
      EXPECT_EQ(f.executor->calls[0], c.call);
    }
  }
}

TEST(Execute, TheLeaseFormIsAlwaysDenied) {
  Fixture f;
  f.host.beginLocalTurn(kTools);
  // The same call without a lease would run in this local turn. The lease passed in is valid, so
  // the denial comes from the form of the call.
  EXPECT_EQ(f.host.execute(AIToolCall("c", "run_sql", {}), AIExecutionLease::alwaysValid()), ToolOutcome::denied());
}

TEST(Invalidation, PoisonsTheTurnAndItsLeases) {
  Fixture f;
  f.host.beginLocalTurn(kTools);
  EXPECT_EQ(f.host.execute(AIToolCall("c", "run_sql", {})).status, "ok");
  // A lease handed out before the invalidation is held here, so the test can see it change from
  // valid to invalid.
  const auto lease = f.executor->leases.at(0);
  EXPECT_TRUE(lease->isValid());
  f.host.invalidate();
  EXPECT_FALSE(lease->isValid());
  EXPECT_EQ(errorMessage(f.host.execute(AIToolCall("c", "run_sql", {}))), "Local capability snapshot was invalidated");
  EXPECT_EQ(capabilityErrorOf([&] { f.host.finishTurn(); }), LocalCapabilityError::snapshotInvalidated());
  // finishTurn cleared the snapshot even though its check threw.
  EXPECT_EQ(errorMessage(f.host.execute(AIToolCall("c", "run_sql", {}))), "Capability was not advertised for this turn");
  f.host.beginLocalTurn(kTools);  // a new snapshot clears the mark
  // The old lease is not looked at again; this shows only that new calls run.
  EXPECT_EQ(f.host.execute(AIToolCall("c", "run_sql", {})).status, "ok");
}

TEST(Invalidation, AChangeOfTheOfferedToolsHasTheSameEffect) {
  Fixture f;
  f.host.beginLocalTurn(kTools);
  EXPECT_EQ(f.host.execute(AIToolCall("c", "run_sql", {})).status, "ok");
  f.executor->generation = "g2";
  // No host method runs between the assignment and this check, so the lease must compare the
  // generation at the moment it is asked.
  EXPECT_FALSE(f.executor->leases.at(0)->isValid());
  EXPECT_EQ(errorMessage(f.host.execute(AIToolCall("c", "run_sql", {}))), "Local capability snapshot was invalidated");
}

TEST(Invalidation, ALeaseThatOutlivesItsHostIsInvalid) {
  auto executor = std::make_shared<RecordingExecutor>();
  {
    LocalCapabilityHost host(executor);
    host.beginLocalTurn(kTools);
    host.execute(AIToolCall("c", "run_sql", {}));
  }
  // The executor still holds the lease after the host is destroyed, so isValid() has to answer
  // without relying on a living host.
  EXPECT_FALSE(executor->leases.at(0)->isValid());
}

// finishTurn is refused with no mode and with a negotiated mode that lacks an acceptance. A legacy
// turn has nothing to accept and may be suspended at once. Each case begins its own turn because
// finishTurn clears the snapshot even when it throws.
TEST(TurnClosure, NeedsAnEstablishedNegotiation) {
  Fixture f;
  f.host.beginTurn(kTools);
  EXPECT_EQ(capabilityErrorOf([&] { f.host.finishTurn(); }), LocalCapabilityError::negotiationRequired());
  f.host.beginTurn(kTools);
  f.host.setTransportMode(Mode::negotiated);
  EXPECT_EQ(capabilityErrorOf([&] { f.host.finishTurn(); }), LocalCapabilityError::negotiationRequired());
  f.host.beginTurn(kTools);
  f.host.setTransportMode(Mode::negotiated);
  f.host.accept(fullAcceptance());
  EXPECT_NO_THROW(f.host.finishTurn());
  f.host.beginTurn(kTools);
  f.host.setTransportMode(Mode::legacy);
  EXPECT_NO_THROW(f.host.suspendTurn());
}

TEST(StreamPropose, ForwardsOnlyForUsableTools) {
  Fixture f;
  f.host.beginTurn(kTools);
  f.host.setTransportMode(Mode::legacy);
  // Legacy calls may execute run_sql, but its proposals are not forwarded.
  f.host.streamPropose("SELECT", "run_sql");
  EXPECT_TRUE(f.executor->proposals.empty());

  f.host.beginTurn(kTools);
  f.host.setTransportMode(Mode::negotiated);
  f.host.accept(fullAcceptance());
  f.host.streamPropose("SELECT 1", "run_sql");
  f.host.streamPropose("SELECT 2", "mcp:srv:query");  // rejected
  f.host.streamPropose("SELECT 3", "unknown");
  // A local turn replaces the negotiated one, and the tool rejected there becomes usable: "SELECT
  // 4" gets through where "SELECT 2" did not.
  f.host.beginLocalTurn(kTools);
  f.host.streamPropose("SELECT 4", "mcp:srv:query");
  f.host.invalidate();
  f.host.streamPropose("SELECT 5", "run_sql");
  EXPECT_EQ(f.executor->proposals, (std::vector<std::string>{"SELECT 1", "SELECT 4"}));
}

TEST(ToolOutcomeForms, FailedMessagesStayValidJSON) {
  EXPECT_EQ(ToolOutcome::failed("").resultJSON, R"({"error":""})");
  // Double quotes become single quotes, while backslashes and line feeds are escaped and come back
  // unchanged when parsed.
  EXPECT_EQ(ToolOutcome::failed(R"(table "users")").resultJSON, R"({"error":"table 'users'"})");
  EXPECT_EQ(nlohmann::json::parse(*ToolOutcome::failed("a\\b\nc").resultJSON)["error"], "a\\b\nc");
}

}  // namespace
}  // namespace orvel
