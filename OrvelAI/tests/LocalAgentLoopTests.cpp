// The on-device agent loop over a scripted model, and the on-device provider of this
// platform.
#include <gtest/gtest.h>

#include "OrvelAI/LocalAgentLoop.h"

namespace orvel {
namespace {

// Drives LocalAgentLoop with a scripted model, so that prose, tool calls, failures and limits can
// be checked without a real one. Harness hands the loop a ScriptedProvider and a FixedExecutor and
// collects its log lines and streamed pieces; a test then compares the outcome, the pieces shown,
// the calls executed and the prompts built. Control goes from the loop to the provider, to the
// executor when the text holds a known tool call, and back to the provider with a longer prompt.
// The last tests cover the on-device provider, the default stream and snapshot differencing.
struct ModelRun {
  std::vector<std::string> pieces;
  bool fails = false;
};

// Answers each model run from its script and keeps the prompts it was given.
class ScriptedProvider : public LocalCompletionProvider {
 public:
  explicit ScriptedProvider(std::vector<ModelRun> runs) : runs_(std::move(runs)) {}
  std::vector<std::string> prompts;

  bool isAvailable() const override { return true; }
  std::string complete(const std::string&) override { return {}; }
  // The whole run is put into the stream before it is returned, so the pieces arrive in script
  // order with no thread involved.
  Stream<std::string> stream(const std::string& prompt) override {
    prompts.push_back(prompt);
    // The prompt was pushed first, so the count is one ahead of the index: the first call sees
    // size 1 and takes runs_[0]. A call past the end of the script answers with a marker text
    // instead of reading outside the vector.
    const ModelRun run = prompts.size() <= runs_.size() ? runs_[prompts.size() - 1] : ModelRun{{"(no more script)"}};
    auto [stream, out] = Stream<std::string>::makeWithContinuation();
    for (const auto& piece : run.pieces) out.yield(piece);
    // The failure follows the pieces, so a failing run still delivers its text first.
    if (run.fails)
      out.fail(std::runtime_error("model crashed"));
    else
      out.finish();
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(stream);
  }

 private:
  std::vector<ModelRun> runs_;
};

// Gives each call the same `result`, which a test may replace before running, and keeps the calls
// as evidence of what was dispatched.
class FixedExecutor : public AIToolExecutor {
 public:
  std::string result = R"({"rows":1})";
  std::vector<AIToolCall> calls;
  ToolOutcome execute(const AIToolCall& call) override {
    calls.push_back(call);
    return ToolOutcome::ok(result);
  }
};

// Both callbacks hold `this`, so a Harness must stay where it was built. Members are initialised
// in declaration order: provider and executor have to precede loop, whose constructor takes them.
struct Harness {
  std::shared_ptr<ScriptedProvider> provider;
  std::shared_ptr<FixedExecutor> executor = std::make_shared<FixedExecutor>();
  std::vector<std::string> logLines, deltas;
  LocalAgentLoop loop;

  explicit Harness(std::vector<ModelRun> runs)
      : provider(std::make_shared<ScriptedProvider>(std::move(runs))),
        loop(provider, executor, [this](const std::string& line) { logLines.push_back(line); }) {}

  LocalAgentOutcome run(const std::string& userText = "question") {
    return loop.runUntilInteraction(userText, tools, "", std::nullopt,
                                    [this](const std::string& piece) { deltas.push_back(piece); });
  }
  std::vector<AIToolSpec> tools = {{"run_sql", "Runs SQL", "{}", "1.0.0", "1.0.0"},
                                   {"get_schema", "Reads the schema", "{}", "1.0.0", "1.0.0"}};
};

// The result is the offset from which text must be held back, because it may still turn out to be
// a tool call or a fence. A line is held if it is blank so far or starts, after spaces, with a
// brace or a fence. "Hello\n  {" is cut at 6; "line\n\n{" at 5, not 6, since the blank line is
// held together with the brace. A brace in mid-line holds nothing.
TEST(StreamGate, SafePrefixEnd) {
  const struct {
    std::string text;
    std::size_t end;
  } cases[] = {
      {"", 0},
      {"Hello there", 11},
      {"Hello\n", 6},
      {"Hello\n  {\"tool\"", 6},
      {"Hello\n```sql", 6},
      {"{\"tool\":1}", 0},
      {"  \n", 0},
      {"Hi\n   ", 3},
      {"a {brace} mid-line\nnext", 23},
      {"line\n\n{", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(StreamGate::safePrefixEnd(c.text), c.end) << c.text;
}

TEST(LocalAgentLoop, ProseStreamsPieceByPiece) {
  Harness h({{{"Hel", "lo ", "world\nSecond", " line"}}});
  EXPECT_EQ(h.run(), LocalAgentOutcome::completed("Hello world\nSecond line"));
  EXPECT_EQ(h.deltas, (std::vector<std::string>{"Hel", "lo ", "world\nSecond", " line"}));
  EXPECT_EQ(h.provider->prompts.size(), 1u);
}

TEST(LocalAgentLoop, AToolCallIsRunAndItsResultFedToTheNextRun) {
  // The object is split across two pieces, so it can be parsed only after both have arrived.
  Harness h({{{"{\"tool\":\"run_sql\",", "\"args\":{\"sql\":\"SELECT 1\",\"limit\":5,\"dry\":true}}"}}, {{"Done."}}});
  EXPECT_EQ(h.run(), LocalAgentOutcome::completed("Done."));
  ASSERT_EQ(h.executor->calls.size(), 1u);
  const auto& call = h.executor->calls[0];
  EXPECT_EQ(call.name, "run_sql");
  // Argument values are flattened to strings: the number 5 becomes "5" and the boolean true
  // becomes "true".
  EXPECT_EQ(call.args, (AIToolCall::Arguments{{"sql", "SELECT 1"}, {"limit", "5"}, {"dry", "true"}}));
  EXPECT_TRUE(call.id.starts_with("local-"));
  // "local-" takes 6 characters, which leaves 8 for the rest of the id.
  EXPECT_EQ(call.id.size(), 14u);
  EXPECT_EQ(call.dispatchNonce, std::nullopt);
  EXPECT_EQ(call.capabilitySetDigest, std::nullopt);
  ASSERT_EQ(h.provider->prompts.size(), 2u);
  EXPECT_NE(h.provider->prompts[1].find("User: question\nAssistant used tool run_sql; result: {\"rows\":1}\n\nAssistant:"),
            std::string::npos);
  // The JSON of the call was held back and never shown; the second run's text is the one piece
  // streamed.
  EXPECT_EQ(h.deltas, (std::vector<std::string>{"Done."}));
}

// The outcome joins the prose of both runs, with the JSON between them removed. The call has no
// args and is still run.
TEST(LocalAgentLoop, ProseBeforeAToolCallIsShownAndTheCallRun) {
  Harness h({{{"Let me look.\n{\"tool\":\"get_schema\"}"}}, {{"It has 3 tables."}}});
  EXPECT_EQ(h.run(), LocalAgentOutcome::completed("Let me look.\nIt has 3 tables."));
  EXPECT_EQ(h.executor->calls.size(), 1u);
}

// Once a line opens a fence, the lines after it are held too, so the last two pieces come out as
// one when the run ends.
TEST(LocalAgentLoop, ACodeFenceIsHeldUntilTheEndAndShownWhole) {
  Harness h({{{"Here:\n", "```sql\nSELECT", " 1;\n```"}}});
  EXPECT_EQ(h.run(), LocalAgentOutcome::completed("Here:\n```sql\nSELECT 1;\n```"));
  EXPECT_EQ(h.deltas, (std::vector<std::string>{"Here:\n", "```sql\nSELECT 1;\n```"}));
}

// The model's mistake goes back to it as a line of the next prompt, and the executor is not
// reached.
TEST(LocalAgentLoop, AnUnknownToolGetsACorrectiveLine) {
  Harness h({{{"{\"tool\":\"drop_db\"}"}}, {{"Sorry."}}});
  EXPECT_EQ(h.run(), LocalAgentOutcome::completed("Sorry."));
  EXPECT_TRUE(h.executor->calls.empty());
  EXPECT_NE(h.provider->prompts[1].find("There is no tool named \"drop_db\". Valid tools: run_sql, get_schema. If no "
                                        "tool is needed, just reply in plain text.\n"),
            std::string::npos);
}

// An "answer" string is taken as the reply with its spaces kept. An object with neither a tool nor
// an answer costs another run, whose prompt asks for plain text.
TEST(LocalAgentLoop, JSONWithoutAToolIsReadForAnAnswer) {
  Harness answered({{{"{\"answer\":\"  42  \"}"}}});
  EXPECT_EQ(answered.run(), LocalAgentOutcome::completed("  42  "));
  Harness corrected({{{"{\"value\":1}"}}, {{"Plain."}}});
  EXPECT_EQ(corrected.run(), LocalAgentOutcome::completed("Plain."));
  EXPECT_NE(corrected.provider->prompts[1].find("Reply to the user in plain conversational text. Do NOT output JSON.\n"),
            std::string::npos);
}

// clarify_request is handled by the loop although Harness::tools does not list it. Numbers in
// choices leave the list empty, a missing reason stays absent, and free text is allowed unless the
// call says otherwise.
TEST(LocalAgentLoop, AClarificationEndsTheRun) {
  Harness h({{{R"({"tool":"clarify_request","args":{"question":" Which table? ","reason":"Two match","choices":[1,2]}})"}}});
  LocalClarification expected{" Which table? ", "Two match", {}, true};
  EXPECT_EQ(h.run(), LocalAgentOutcome::clarification(expected));
  Harness withChoices({{{R"({"tool":"clarify_request","args":{"question":"Q","choices":["a","b"],"allow_free_text":false}})"}}});
  EXPECT_EQ(withChoices.run(), LocalAgentOutcome::clarification({"Q", std::nullopt, {"a", "b"}, false}));
}

// The limit is 2000 characters: 2001 are cut to the first 2000 plus a note of the full length,
// while exactly 2000 pass unchanged.
TEST(LocalAgentLoop, LongToolResultsAreCut) {
  Harness h({{{"{\"tool\":\"run_sql\"}"}}, {{"ok"}}});
  h.executor->result = std::string(2001, 'x');
  h.run();
  EXPECT_NE(h.provider->prompts[1].find("; result: " + std::string(2000, 'x') + "... [truncated, 2001 chars total]\n"),
            std::string::npos);
  EXPECT_EQ(LocalAgentLoop::truncatedForLocalContext(std::string(2000, 'y')), std::string(2000, 'y'));
}

TEST(LocalAgentLoop, SixRunsAtMost) {
  // Seven runs are scripted so that stopping after six is the loop's own doing, not the script
  // running out.
  std::vector<ModelRun> runs(7, ModelRun{{"Checking\n{\"tool\":\"run_sql\"}"}});
  Harness h(runs);
  EXPECT_EQ(h.run(), LocalAgentOutcome::completed(std::string("Checking\n") + "Checking\nChecking\nChecking\nChecking\nChecking\n"));
  EXPECT_EQ(h.executor->calls.size(), 6u);
  EXPECT_EQ(h.provider->prompts.size(), 6u);
  // "Checking\n" is 9 characters, shown once in each of 6 runs: 54.
  EXPECT_EQ(h.logLines, (std::vector<std::string>{"[AILocal] hit maxRounds (6) without a final answer, shown=54 chars"}));
}

TEST(LocalAgentLoop, AFailingStreamKeepsWhatWasShown) {
  Harness h({{{"Partial answer\n", "tail text"}, true}});
  EXPECT_EQ(h.run(), LocalAgentOutcome::completed("Partial answer\ntail text"));
  // The held call is complete JSON of 18 characters, yet it is neither run nor shown, because its
  // run failed. In the case above the tail was prose, so it is kept.
  Harness held({{{"Shown\n", "{\"tool\":\"run_sql\"}"}, true}});
  EXPECT_EQ(held.run(), LocalAgentOutcome::completed("Shown\n"));
  EXPECT_EQ(held.logLines,
            (std::vector<std::string>{"[AILocal] on-device stream failed, held tail=18 chars: model crashed"}));
  EXPECT_TRUE(held.executor->calls.empty());
}

TEST(LocalAgentLoop, ThePrompt) {
  const std::vector<AIToolSpec> tools = {{"run_sql", "Runs SQL", "{}", "1.0.0", "1.0.0"},
                                         {"get_schema", "Reads the schema", "{}", "1.0.0", "1.0.0"}};
  // The prompt is compared whole, so a change of wording, tool order or blank lines has to be made
  // here too. clarify_request follows the given tools, and the paragraph on the resumed
  // clarification comes from the action passed below.
  const std::string expected =
      "You are DizuvAD's on-device SQL assistant. Reply to the user conversationally in plain text. For greetings, "
      "small talk, or anything you can answer directly, just write a normal reply \u2014 do NOT output JSON. Follow the "
      "language of the current user turn; never force a fixed output language.\n\nONLY when the request genuinely "
      "needs a database tool, reply with a SINGLE JSON object and nothing else: {\"tool\":\"<name>\",\"args\":{...}}. "
      "Never wrap a normal answer in JSON.\n\nTools:\n- run_sql: Runs SQL\n- get_schema: Reads the schema\n- "
      "clarify_request: Ask one bounded question when a consequential requirement is missing. Args: question, reason, "
      "choices, allow_free_text.\n\nReport submission is unavailable in on-device mode. Never claim that a report was "
      "submitted.\nA clarification was resumed with action code answered. Continue from the visible conversation. Do "
      "not expose the action code.\n\nUser: hi\n\nAssistant:";
  EXPECT_EQ(LocalAgentLoop::buildPrompt(tools, "User: hi\n", AIInteractionResume::Action::answered), expected);
}

// Braces and escaped quotes inside strings do not count towards the nesting. In "{ unclosed {}"
// the first brace never closes, and the complete inner object is not tried instead.
TEST(LocalAgentLoop, FirstJSONObjectTriesOnlyTheFirstBrace) {
  EXPECT_EQ(LocalAgentLoop::firstJSONObject(R"(x {"a":"}{\"","b":{"c":1}} y)"), R"({"a":"}{\"","b":{"c":1}})");
  EXPECT_EQ(LocalAgentLoop::firstJSONObject("{ unclosed {}"), std::nullopt);
  EXPECT_EQ(LocalAgentLoop::flatten(nlohmann::json::parse(R"({"n":null,"a":[1,"x"],"s":"t"})")),
            (AIToolCall::Arguments{{"n", "null"}, {"a", R"([1,"x"])"}, {"s", "t"}}));
}

TEST(OnDeviceProvider, IsUnavailableOnThisPlatform) {
  AppleFoundationProvider provider;
  EXPECT_FALSE(provider.isAvailable());
  EXPECT_THROW(provider.complete("hi"), OnDeviceModelError);
  // Asking for the stream does not throw; the error arrives with the first read.
  auto stream = provider.stream("hi");
  EXPECT_THROW(stream.next(), OnDeviceModelError);
  EXPECT_STREQ(OnDeviceModelError().what(), "Apple Foundation Models is not available on this device/toolchain.");

  std::vector<std::string> log;
  LocalAgentLoop loop(std::make_shared<AppleFoundationProvider>(), std::make_shared<FixedExecutor>(),
                      [&](const std::string& line) { log.push_back(line); });
  // The loop turns the provider's failure into a log line, so the caller sees no exception.
  EXPECT_EQ(loop.run("hi", {}, {}), "");
  EXPECT_EQ(log, (std::vector<std::string>{"[AILocal] on-device stream failed, held tail=0 chars: Apple Foundation "
                                           "Models is not available on this device/toolchain."}));
}

// A provider that implements just complete() gets a stream of one piece, followed by the end.
TEST(OnDeviceProvider, TheDefaultStreamYieldsTheWholeAnswer) {
  class CompleteOnly : public LocalCompletionProvider {
   public:
    bool isAvailable() const override { return true; }
    std::string complete(const std::string& prompt) override { return "echo: " + prompt; }
  } provider;
  auto stream = provider.stream("x");
  EXPECT_EQ(stream.next(), "echo: x");
  EXPECT_EQ(stream.next(), std::nullopt);
}

// Each snapshot repeats the text so far, and the piece is what it adds: "Hel" then "Hello" gives
// "lo". A repeated snapshot adds nothing, and "Help", which does not extend "Hello!", yields no
// piece.
TEST(OnDeviceProvider, SnapshotPieces) {
  SnapshotPieces pieces;
  std::vector<std::string> out;
  for (const char* snapshot : {"Hel", "Hello", "Hello", "Hello!", "Help"})
    if (auto piece = pieces.next(snapshot)) out.push_back(*piece);
  EXPECT_EQ(out, (std::vector<std::string>{"Hel", "lo", "!"}));
}

}  // namespace
}  // namespace orvel
