// Local tool servers: the allow-list, line framing on bytes, the process connection
// against a Python tool-server fixture (handshake, calls, UTF-8 split across reads, a
// 9 MiB line, a child that ignores SIGTERM, exits mid-call or never reads) and the
// executor. Every child is reaped: none is left as a zombie.
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>

#include "OrvelAI/MCPToolExecutor.h"
#include "OrvelPlatform/testing/ScopedEnvironment.h"
#include "ToolTestSupport.h"

namespace orvel::tooltest {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

MCPServerManifest fixture(const std::string& mode) {
  return MCPServerManifest{"fix", "Fixture", "A test server", ORVEL_PYTHON3, {ORVEL_TOOL_SERVER_FIXTURE, mode}, false, {}, ""};
}

// Short enough for the time-out tests, long enough for a Python child to start under the
// sanitizers on a loaded machine.
ProcessMCPServerConnection::Limits quick() {
  ProcessMCPServerConnection::Limits limits;
  limits.requestTimeout = std::chrono::milliseconds(3000);
  limits.terminateGrace = std::chrono::milliseconds(300);
  return limits;
}

// Gone and reaped: neither a running child nor a zombie of ours.
void expectReaped(int pid) {
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
}

MCPError::Kind failureOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const MCPError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no MCPError";
  return MCPError::Kind::launchFailed;
}

TEST(ToolServerAllowlist, ParsesEntriesAndRefusesRelativeCommands) {
  auto servers = parseMCPAllowlist(R"([{"id":"a","name":"A","description":"d","launch":{"command":"/usr/bin/env",
      "args":null},"enabledByDefault":null,"extra":1},{"id":"a","name":"B","description":"","launch":{"command":"/bin/sh",
      "args":["-x"]},"enabledByDefault":true}])");
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0], (MCPServerManifest{"a", "A", "d", "/usr/bin/env", {}, false, {}, ""}));
  EXPECT_EQ(servers[1].args, std::vector<std::string>{"-x"});
  EXPECT_TRUE(parseMCPAllowlist("[]").empty());
  for (const char* bad : {R"([{"id":"a","name":"A","description":"d","launch":{"command":"bin/node"}}])",
                          R"([{"id":"a","name":"A","description":"d","launch":{"command":"no-such-dizuvad-tool"}}])",
                          R"([{"id":"a","name":"A","description":"d"}])", R"([{"id":1,"name":"A","description":"d",
                          "launch":{"command":"/a"}}])", "{}", "not json"})
    EXPECT_THROW(parseMCPAllowlist(bad), MCPAllowlistError) << bad;
  EXPECT_TRUE(MCPAllowlist::bundled().empty());
}

// A bare program name is looked up on the search path when the list is read, and a bad
// entry leaves the others in the list.
TEST(ToolServerAllowlist, ResolvesBareNamesOnceAndKeepsTheGoodEntries) {
  const auto sh = findOnSearchPath("sh");
  ASSERT_TRUE(sh);
  EXPECT_TRUE(sh->starts_with("/") && sh->ends_with("/sh")) << *sh;
  EXPECT_FALSE(findOnSearchPath("bin/sh"));
  EXPECT_FALSE(findOnSearchPath("no-such-dizuvad-tool"));
  auto reading = readMCPAllowlist(R"([{"id":"s","name":"Shell","description":"d","launch":{"command":"sh"}},
      {"id":"r","name":"R","description":"d","launch":{"command":"./tool"}},{"id":2},
      {"id":"a","name":"A","description":"d","launch":{"command":"/usr/bin/env"}},
      {"id":"m","name":"Missing","description":"d","launch":{"command":"/usr/bin/no-such-dizuvad-tool"}},
      {"id":"f","name":"Folder","description":"d","launch":{"command":"/usr/bin"}},
      {"id":"t","name":"Text","description":"d","launch":{"command":"/etc/passwd"}}])");
  ASSERT_EQ(reading.servers.size(), 2u);
  EXPECT_EQ(reading.servers[0].id, "s");
  EXPECT_EQ(reading.servers[0].command, *sh);
  EXPECT_EQ(reading.servers[1].command, "/usr/bin/env");
  ASSERT_EQ(reading.problems.size(), 5u);
  // A program that does not exist, or cannot be run, starts nothing: refused as read.
  EXPECT_EQ(reading.problems[2],
            (MCPAllowlistProblem{"Missing", "mcp-allowlist entry 5: the command \"/usr/bin/no-such-dizuvad-tool\" does not exist"}));
  EXPECT_EQ(reading.problems[3],
            (MCPAllowlistProblem{"Folder", "mcp-allowlist entry 6: the command \"/usr/bin\" is a folder, not a program"}));
  EXPECT_EQ(reading.problems[4],
            (MCPAllowlistProblem{"Text", "mcp-allowlist entry 7: the command \"/etc/passwd\" is not an executable program"}));
  EXPECT_EQ(reading.problems[0].entry, "R");
  // Entries are counted as the user counts them: the first is entry 1.
  EXPECT_EQ(reading.problems[0].reason,
            "mcp-allowlist entry 2: the command must be an absolute path or a bare program name");
  EXPECT_EQ(reading.problems[1].entry, "entry 3");  // neither a name nor an id to go by
  EXPECT_EQ(reading.problems[1].reason, "mcp-allowlist entry 3: \"id\" is not a string");
  EXPECT_EQ(readMCPAllowlist(R"([{"id":"x","name":"X","launch":{"command":"/usr/bin/x"}}])").problems,
            (std::vector<MCPAllowlistProblem>{{"X", "mcp-allowlist entry 1 lacks \"description\""}}));
  EXPECT_EQ(readMCPAllowlist("not json").problems,
            (std::vector<MCPAllowlistProblem>{{"mcp-allowlist", "mcp-allowlist is not a JSON array"}}));
}

// The user's own list in the settings folder: a server runs in the user's home folder, or
// the folder its entry names, with the variables the entry names, and finds the user's
// files there; an entry that cannot be used is named with its reason and the others stay.
TEST(ToolServerAllowlist, AUserEntryRunsItsServerWithItsVariablesInTheUsersHome) {
  TempFolder folder;
  const auto home = folder.path() / "home";
  const auto config = folder.path() / "config";
  const auto work = folder.path() / "work";
  for (const auto& dir : {home, config / "DizuvAD", work}) std::filesystem::create_directories(dir);
  std::ofstream(home / "notes.txt") << "kept in the home folder";
  test::ScopedEnvironment homeVariable("HOME", home.string());
  test::ScopedEnvironment configVariable("XDG_CONFIG_HOME", config.string());
  auto entry = [](const std::string& id, json launch) {
    return json{{"id", id}, {"name", id + " tools"}, {"description", "d"}, {"launch", std::move(launch)}};
  };
  const json server = {{"command", ORVEL_PYTHON3}, {"args", {ORVEL_TOOL_SERVER_FIXTURE, "normal"}}};
  json elsewhere = server;
  elsewhere["cwd"] = work.string();
  json greeting = server;
  greeting["env"] = {{"FIXTURE_GREETING", "hello"}};
  std::ofstream(config / "DizuvAD" / "mcp-allowlist.json")
      << json::array({entry("home", greeting), entry("number", {{"command", ORVEL_PYTHON3}, {"env", {{"A", 1}}}}),
                      entry("elsewhere", elsewhere), entry("relative", {{"command", ORVEL_PYTHON3}, {"cwd", "work"}}),
                      entry("named", {{"command", ORVEL_PYTHON3}, {"env", {{"A=B", "c"}}}})})
             .dump();

  const auto reading = MCPAllowlist::read();
  ASSERT_EQ(reading.servers.size(), 2u);
  EXPECT_EQ(reading.servers[0].environment, (std::map<std::string, std::string>{{"FIXTURE_GREETING", "hello"}}));
  EXPECT_EQ(reading.servers[1].workingDirectory, work.string());
  EXPECT_EQ(reading.problems,
            (std::vector<MCPAllowlistProblem>{
                {"number tools", "mcp-allowlist entry 2: the value of \"A\" in \"env\" is not a string"},
                {"relative tools", "mcp-allowlist entry 4: \"cwd\" must be an absolute path"},
                {"named tools", "mcp-allowlist entry 5: \"env\" names the bad variable \"A=B\""}}));
  EXPECT_EQ(MCPAllowlist::bundled(), reading.servers);

  // {server, the folder it runs in, the variable it sees}
  const std::vector<std::tuple<std::size_t, std::filesystem::path, json>> cases = {
      {0, home, "hello"}, {1, work, nullptr}};
  for (const auto& [index, runsIn, greetingSeen] : cases) {
    ProcessMCPServerConnection connection(reading.servers[index], quick());
    connection.start();
    auto seen = json::parse(connection.callTool("env", R"({"file":"notes.txt"})"));
    EXPECT_EQ(seen["env"]["HOME"], home.string()) << index;
    EXPECT_EQ(seen["env"].value("FIXTURE_GREETING", json(nullptr)), greetingSeen) << index;
    EXPECT_EQ(std::filesystem::path(seen["cwd"].get<std::string>()), std::filesystem::canonical(runsIn)) << index;
    EXPECT_EQ(seen["file"], "kept in the home folder") << index;
    connection.shutdown();
  }
}

TEST(ToolServerFraming, CutsBytesIntoWholeUTF8Lines) {
  LineFramer framer;
  EXPECT_EQ(framer.feed("a\nb"), std::vector<std::string>{"a"});
  EXPECT_EQ(framer.feed("c\n"), std::vector<std::string>{"bc"});
  EXPECT_TRUE(framer.feed("\n\n\n").empty());
  // "é" is C3 A9: split between two reads it still arrives as one character.
  EXPECT_TRUE(framer.feed("\xC3").empty());
  EXPECT_EQ(framer.feed("\xA9\r\n"), std::vector<std::string>{"\xC3\xA9"});
  LineFramer small(8);
  EXPECT_TRUE(small.feed("12345").empty());
  EXPECT_TRUE(small.feed("6789").empty());
  EXPECT_TRUE(small.overflowed());

  EXPECT_EQ(json::parse(JSONRPC::encodeRequest(2, "tools/list", json::object())),
            json::parse(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"));
  EXPECT_EQ(JSONRPC::decodeResponse(R"({"id":3.0,"result":"x"})"), (JSONRPC::Response{3, R"("x")", std::nullopt}));
  EXPECT_EQ(JSONRPC::decodeResponse(R"({"id":"3","result":null})"), (JSONRPC::Response{std::nullopt, "null", std::nullopt}));
  EXPECT_EQ(JSONRPC::decodeResponse(R"({"id":4,"error":{}})"), (JSONRPC::Response{4, std::nullopt, "JSON-RPC error"}));
  EXPECT_EQ(JSONRPC::decodeResponse(R"({"id":4,"error":"text"})"), (JSONRPC::Response{4, std::nullopt, std::nullopt}));
  EXPECT_EQ(JSONRPC::decodeResponse("[1]"), std::nullopt);
  EXPECT_EQ(JSONRPC::decodeResponse("nope"), std::nullopt);
}

// The server gets the user's own environment as the protocol's reference clients pass it
// on (who and where the user is, the search path, the shell, the terminal, the locale) and
// nothing else of the application's.
TEST(ToolServerConnection, HandshakeToolsCallsAndTheUsersEnvironment) {
  test::ScopedEnvironment testRun("DIZUVAD_TEST_RUN", "1");
  test::ScopedEnvironment token("DIZUVAD_SERVICE_TOKEN", "secret");
  test::ScopedEnvironment shell("SHELL", "/bin/sh");
  test::ScopedEnvironment user("USER", "someone");
  test::ScopedEnvironment time("LC_TIME", "C.UTF-8");
  ProcessMCPServerConnection connection(fixture("normal"), quick());
  auto tools = connection.start();
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0].name, "echo");
  EXPECT_EQ(tools[1], (MCPToolSpec{"env", "", R"({"type":"object"})"}));
  EXPECT_TRUE(connection.start().empty());

  EXPECT_EQ(json::parse(connection.callTool("echo", R"({"text":"hi"})"))["content"][0]["text"], R"({"text": "hi"})");
  auto first = std::async(std::launch::async, [&] { return connection.callTool("echo", R"({"count":1})"); });
  auto second = std::async(std::launch::async, [&] { return connection.callTool("echo", R"({"count":2})"); });
  EXPECT_NE(first.get().find("1"), std::string::npos);
  EXPECT_NE(second.get().find("2"), std::string::npos);
  EXPECT_EQ(failureOf([&] { connection.callTool("missing", "{}"); }), MCPError::Kind::serverError);

  auto env = json::parse(connection.callTool("env", "not json"))["env"];
  for (const char* name : {"HOME", "SHELL", "USER", "LC_TIME"}) {
    ASSERT_TRUE(std::getenv(name)) << name;
    EXPECT_EQ(env.value(name, ""), std::getenv(name)) << name;
  }
  // A Python started through a version manager's shim finds that manager's folders put first.
  EXPECT_TRUE(env.value("PATH", "").ends_with(std::getenv("PATH"))) << env.value("PATH", "");
  for (const char* name : {"DIZUVAD_TEST_RUN", "DIZUVAD_SERVICE_TOKEN", "XDG_CONFIG_HOME", "LD_LIBRARY_PATH"})
    EXPECT_FALSE(env.contains(name)) << name;

  const int pid = *connection.processID();
  connection.shutdown();
  expectReaped(pid);
  EXPECT_EQ(failureOf([&] { connection.callTool("echo", "{}"); }), MCPError::Kind::notRunning);
}

TEST(ToolServerConnection, AUTF8CharacterSplitAcrossReadsArrivesWhole) {
  ProcessMCPServerConnection connection(fixture("split-utf8"), quick());
  connection.start();
  EXPECT_EQ(json::parse(connection.callTool("echo", "{}"))["text"], "\u00e9\u20ac");
}

TEST(ToolServerConnection, ALineOverTheCapFailsTheConnection) {
  ProcessMCPServerConnection connection(fixture("huge-line"), quick());
  connection.start();
  EXPECT_EQ(failureOf([&] { connection.callTool("echo", "{}"); }), MCPError::Kind::outputTooLong);
  EXPECT_EQ(failureOf([&] { connection.callTool("echo", "{}"); }), MCPError::Kind::notRunning);
  const int pid = *connection.processID();
  connection.shutdown();
  expectReaped(pid);
}

TEST(ToolServerConnection, AChildIgnoringSIGTERMIsKilledAfterTheGrace) {
  ProcessMCPServerConnection connection(fixture("ignore-sigterm"), quick());
  connection.start();
  const int pid = *connection.processID();
  const auto start = Clock::now();
  connection.shutdown();
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(280));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  expectReaped(pid);
}

// The panel's own stop and the application's end may stop a server at the same moment:
// each caller returns once the child is gone, and it is stopped and reaped once.
TEST(ToolServerConnection, ShutdownsAtOnceAllReturnOnceTheChildIsGone) {
  ProcessMCPServerConnection connection(fixture("ignore-sigterm"), quick());
  connection.start();
  const int pid = *connection.processID();
  std::vector<std::future<void>> stops;
  for (int i = 0; i < 3; ++i) stops.push_back(std::async(std::launch::async, [&] { connection.shutdown(); }));
  for (auto& stop : stops) stop.get();
  EXPECT_FALSE(connection.processID());
  expectReaped(pid);
}

TEST(ToolServerConnection, AChildExitingMidCallFailsTheCallAtOnce) {
  auto limits = quick();
  limits.requestTimeout = std::chrono::seconds(20);
  ProcessMCPServerConnection connection(fixture("exit-mid-call"), limits);
  connection.start();
  const int pid = *connection.processID();
  const auto start = Clock::now();
  EXPECT_EQ(failureOf([&] { connection.callTool("echo", "{}"); }), MCPError::Kind::notRunning);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  connection.shutdown();
  expectReaped(pid);
}

TEST(ToolServerConnection, AChildThatNeverReadsNeverBlocksTheCaller) {
  ProcessMCPServerConnection silent(fixture("never-read"), quick());
  auto start = Clock::now();
  EXPECT_EQ(failureOf([&] { silent.start(); }), MCPError::Kind::timedOut);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5000));
  int pid = *silent.processID();
  silent.shutdown();
  expectReaped(pid);

  // Stops reading after the handshake: a call larger than the pipe's buffer times out
  // while its line is still being written, and so does the one queued behind it.
  ProcessMCPServerConnection stalled(fixture("stop-reading"), quick());
  stalled.start();
  const std::string big = json{{"text", std::string(1 << 20, 'x')}}.dump();
  start = Clock::now();
  EXPECT_EQ(failureOf([&] { stalled.callTool("echo", big); }), MCPError::Kind::timedOut);
  EXPECT_EQ(failureOf([&] { stalled.callTool("echo", "{}"); }), MCPError::Kind::timedOut);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(8000));
  pid = *stalled.processID();
  start = Clock::now();
  stalled.shutdown();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  expectReaped(pid);
}

TEST(ToolServerConnection, ARelativeOrMissingProgramIsALaunchFailure) {
  auto manifest = fixture("normal");
  manifest.command = "python3";
  EXPECT_EQ(failureOf([&] { ProcessMCPServerConnection(manifest, quick()).start(); }), MCPError::Kind::launchFailed);
  manifest.command = "/nonexistent/tool-server";
  EXPECT_EQ(failureOf([&] { ProcessMCPServerConnection(manifest, quick()).start(); }), MCPError::Kind::launchFailed);
  manifest = fixture("normal");
  manifest.workingDirectory = "/nonexistent/folder";
  try {
    ProcessMCPServerConnection(manifest, quick()).start();
    ADD_FAILURE() << "started in a missing folder";
  } catch (const MCPError& error) {
    EXPECT_EQ(error.kind(), MCPError::Kind::launchFailed);
    EXPECT_STREQ(error.what(), "The tool server's folder /nonexistent/folder does not exist");
  }
}

class RecordingMCPGate : public MCPApprovalGate {
 public:
  bool approveMCP(const std::string& server, const std::string& tool, const std::string& arguments,
                  bool forcePrompt) override {
    asked.push_back({server, tool, arguments, forcePrompt ? "force" : "normal"});
    return answer;
  }
  std::vector<std::vector<std::string>> asked;
  bool answer = true;
};

TEST(ToolServerExecutor, OffersCallsAndTypesArgumentsThroughTheGate) {
  auto gate = std::make_shared<RecordingMCPGate>();
  std::vector<int> pids;
  MCPToolExecutor tools({}, gate, [&](const MCPServerManifest& manifest) {
    auto connection = std::make_shared<ProcessMCPServerConnection>(manifest, quick());
    auto list = connection->start();
    pids.push_back(*connection->processID());
    return std::make_pair(std::shared_ptr<MCPServerConnection>(connection), list);
  });
  EXPECT_EQ(tools.capabilityGeneration(), "mcp:0:");
  auto broken = fixture("normal");
  broken.id = "broken";
  broken.command = "/nonexistent/server";
  tools.connect({broken, fixture("normal")}, {"fix", "broken"});
  EXPECT_EQ(tools.capabilityGeneration(), "mcp:1:fix:bad schema,fix:echo,fix:env");

  std::vector<std::string> names;
  for (const auto& spec : tools.toolSpecs()) names.push_back(spec.name);
  EXPECT_EQ(names, (std::vector<std::string>{"mcp:fix:echo", "mcp:fix:env"}));  // the bad tool is left out

  auto outcome = tools.execute(call("mcp:fix:echo", {{"text", "5"}, {"count", "5"}}));
  ASSERT_EQ(outcome.status, "ok") << outcome.resultJSON.value_or("");
  auto result = json::parse(resultOf(outcome)["result"].get<std::string>());
  EXPECT_EQ(result["content"][0]["text"], R"({"count": 5, "text": "5"})");
  ASSERT_EQ(gate->asked.size(), 1u);
  EXPECT_EQ(gate->asked[0][3], "normal");

  AIToolCall always = call("mcp:fix:echo");
  always.approval = "always";
  gate->answer = false;
  EXPECT_EQ(tools.execute(always), ToolOutcome::denied());
  EXPECT_EQ(gate->asked.back()[3], "force");
  // Without a gate a call that must ask is refused, and the others run.
  class FixedConnection : public MCPServerConnection {
   public:
    const std::string& serverID() const override { return id; }
    std::string callTool(const std::string&, const std::string&) override { return R"({"content":[]})"; }
    std::string id = "fixed";
  };
  MCPToolExecutor ungated({{std::make_shared<FixedConnection>(), {{"echo", "", R"({"type":"object"})"}}}}, nullptr);
  AIToolCall fixedAlways = call("mcp:fixed:echo");
  fixedAlways.approval = "always";
  EXPECT_EQ(ungated.execute(fixedAlways), ToolOutcome::denied());
  EXPECT_EQ(ungated.execute(call("mcp:fixed:echo")), ToolOutcome::ok(R"({"result":"{\"content\":[]}"})"));
  gate->answer = true;

  EXPECT_EQ(tools.execute(call("mcp:files")), ToolOutcome::failed("Not an MCP tool: 'mcp:files'"));
  EXPECT_EQ(tools.execute(call("mcp::read")), ToolOutcome::failed("Not an MCP tool: 'mcp::read'"));
  EXPECT_EQ(tools.execute(call("mcp:files:dir:list")), ToolOutcome::failed("No enabled MCP server 'files'"));
  EXPECT_EQ(tools.execute(call("mcp:fix:nothing")), ToolOutcome::failed("no tool 'nothing'"));

  tools.disconnectAll();
  EXPECT_EQ(tools.capabilityGeneration(), "mcp:2:");
  tools.disconnectAll();
  EXPECT_EQ(tools.capabilityGeneration(), "mcp:2:");
  for (int pid : pids) expectReaped(pid);
}

}  // namespace
}  // namespace orvel::tooltest
