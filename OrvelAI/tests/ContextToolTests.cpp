// The executors beside the query tools, against the real store: workspace actions,
// migration preview, daily review, slow queries, impact, the schema graph, the UI graph
// and the two searches by meaning.
#include <set>

#include "OrvelAI/GraphToolExecutor.h"
#include "OrvelAI/ReviewToolExecutors.h"
#include "OrvelAI/SemanticSearchTools.h"
#include "OrvelAI/UIGraphToolExecutor.h"
#include "OrvelAI/WorkspaceActionTools.h"
#include "ToolTestSupport.h"

namespace orvel::tooltest {
namespace {

using nlohmann::json;

// Entries are looked up by id with case counting, and the first match decides. The disabled entry
// fails the test if its function runs.
TEST(PerformUIAction, RunsTheFirstEnabledEntryByExactID) {
  int opened = 0, second = 0;
  PerformUIActionToolExecutor tools([&] {
    return std::vector<UIActionEntry>{{"open.history", "History", true, [&] { ++opened; }},
                                      {"open.history", "History again", true, [&] { ++second; }},
                                      {"export", "Export Results", false, [] { FAIL(); }}};
  });
  EXPECT_EQ(tools.execute(call("perform_ui_action", {{"action", "Open.History"}})),
            ToolOutcome::failed("Unknown action 'Open.History'"));
  // An entry that exists but is disabled is named by its title, an unknown one by the id that was
  // asked for.
  EXPECT_EQ(tools.execute(call("perform_ui_action", {{"action", "export"}})),
            ToolOutcome::failed("'Export Results' isn't available right now"));
  EXPECT_EQ(tools.execute(call("perform_ui_action")), ToolOutcome::failed("Missing 'action'"));
  // Three calls were turned down so far, and none of them may count as performed.
  EXPECT_FALSE(tools.didPerform());
  EXPECT_EQ(tools.execute(call("perform_ui_action", {{"action", "open.history"}})),
            ToolOutcome::ok(R"({"performed":true})"));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(second, 0);
  EXPECT_TRUE(tools.didPerform());
  EXPECT_EQ(tools.execute(call("other")), ToolOutcome::failed("Unknown tool 'other'"));
  SwitchLease lease;
  *lease.valid = false;
  // The action ran a moment ago under the same id. With the lease no longer valid the answer is
  // denied, and the counter stays at 1.
  EXPECT_EQ(tools.execute(call("perform_ui_action", {{"action", "open.history"}}), lease.lease()),
            ToolOutcome::denied());
  EXPECT_EQ(opened, 1);
}

TEST(PerformUIAction, AnActionWhoseApprovalIsRefusedDoesNotRun) {
  int ran = 0;
  bool allow = false;
  PerformUIActionToolExecutor tools([&] {
    // The fifth field asks for approval when the action is about to run. It reads allow by
    // reference, so the same executor refuses first and runs later.
    return std::vector<UIActionEntry>{{"disconnect", "Disconnect", true, [&] { ++ran; }, [&] { return allow; }}};
  });
  EXPECT_EQ(tools.execute(call("perform_ui_action", {{"action", "disconnect"}})), ToolOutcome::denied());
  EXPECT_EQ(ran, 0);
  EXPECT_FALSE(tools.didPerform());
  allow = true;
  EXPECT_EQ(tools.execute(call("perform_ui_action", {{"action", "disconnect"}})),
            ToolOutcome::ok(R"({"performed":true})"));
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(tools.didPerform());
}

TEST(PreviewMigration, BuildsTheColumnAndReportsFindings) {
  std::optional<ColumnDesign> seen;
  PreviewMigrationToolExecutor tools([&](const std::string& table, const ColumnDesign& design)
                                         -> std::optional<std::vector<Insight>> {
    // Stored before the table is checked, so the design is seen as the tool built it from the
    // arguments.
    seen = design;
    if (table != "users") return std::nullopt;
    Insight insight;
    insight.severity = Insight::Severity::warning;
    insight.category = Insight::Category::index;
    insight.title = "No index";
    insight.detail = "d";
    return std::vector<Insight>{insight};
  });
  // The flags are written in ways the tool does not take: "False" leaves the column nullable and
  // "yes" does not make it a primary key, so both keep their defaults.
  auto outcome = tools.execute(call("preview_migration", {{"table", "users"},
                                                          {"column_name", "email"},
                                                          {"column_type", "TEXT"},
                                                          {"nullable", "False"},
                                                          {"primary_key", "yes"},
                                                          {"default_value", ""}}));
  EXPECT_EQ(resultOf(outcome),
            json::parse(R"({"findings":[{"title":"No index","detail":"d","severity":"warning","category":"index"}]})"));
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->isNullable);
  EXPECT_FALSE(seen->isPrimaryKey);
  // An empty default is passed on as an empty string, which is different from having no default.
  EXPECT_EQ(seen->defaultValue, std::optional<std::string>(""));
  // No value from the callback means that the table is unknown, and the message says how to get
  // further.
  EXPECT_EQ(tools.execute(call("preview_migration", {{"table", "nope"}, {"column_name", "a"}, {"column_type", "INT"}})),
            ToolOutcome::failed("'nope' isn't in the harvested schema yet — refresh the schema first"));
  EXPECT_EQ(tools.execute(call("preview_migration", {{"table", "users"}})),
            ToolOutcome::failed("Missing 'table', 'column_name', or 'column_type'"));
}

TEST(ReviewTools, DailyReviewAndSlowQueries) {
  int generated = 0;
  std::optional<DailyReviewSummary> stored;
  // The first callback generates the review and the second reads it, in that order, so a call
  // reports the state after generating.
  GetDailyReviewToolExecutor review([&] { ++generated; }, [&] { return stored; });
  // Having no review is a normal answer with available set to false, not a failed call.
  EXPECT_EQ(review.execute(call("get_daily_review")), ToolOutcome::ok(R"({"available":false})"));
  stored = DailyReviewSummary{1, 2, 0, {"Missing index"}};
  EXPECT_EQ(resultOf(review.execute(call("get_daily_review"))),
            json::parse(R"({"available":true,"critical_count":1,"warning_count":2,"info_count":0,
                            "top_insight_titles":["Missing index"]})"));
  // One generation for each of the two calls. The unknown name below is tested after this count.
  EXPECT_EQ(generated, 2);
  EXPECT_EQ(review.execute(call("get_slow_queries")), ToolOutcome::failed("Unknown tool 'get_slow_queries'"));

  std::vector<int> limits;
  GetSlowQueriesToolExecutor slow([&](int limit) {
    limits.push_back(limit);
    QueryHistoryEntry entry;
    entry.sql = "SELECT 1";
    entry.durationMS = 900;
    return std::vector<QueryHistoryEntry>{entry};
  });
  for (const char* limit : {"0", "-3", "500", "7.5", "x", " 5", "99999999999999999999", "+4"})
    slow.execute(call("get_slow_queries", {{"limit", limit}}));
  slow.execute(call("get_slow_queries"));
  // 0 and -3 are raised to 1 and 500 is lowered to 50. "7.5", "x", " 5" and the number too large
  // for an int are not read as numbers and give the default 10, as does a missing limit, while
  // "+4" is read as 4.
  EXPECT_EQ(limits, (std::vector<int>{1, 1, 50, 10, 10, 10, 10, 4, 10}));
  EXPECT_EQ(slow.execute(call("get_slow_queries")),
            ToolOutcome::ok(R"({"queries":[{"duration_ms":900,"row_count":0,"sql":"SELECT 1"}]})"));
}

TEST(ImpactTool, ReportsTheBlastRadiusOrFails) {
  std::vector<std::string> asked;
  SimulateImpactToolExecutor tools([&](const std::string& table) -> std::optional<ImpactSimulator::Report> {
    asked.push_back(table);
    if (table == "none") return std::nullopt;
    return ImpactSimulator::Report{{"orders", "users"}, {{"SELECT * FROM users", 3}}};
  });
  // The total adds up the frequencies of the affected queries. Here a single query with 3 makes 3.
  EXPECT_EQ(resultOf(tools.execute(call("simulate_impact", {{"table", "users"}}))),
            json::parse(R"({"affected_tables":["orders","users"],
                            "affected_queries":[{"sql":"SELECT * FROM users","frequency":3}],"total_call_count":3})"));
  EXPECT_EQ(tools.execute(call("simulate_impact", {{"table", ""}})), ToolOutcome::failed("Missing 'table'"));
  EXPECT_EQ(tools.execute(call("simulate_impact", {{"table", "none"}})),
            ToolOutcome::failed("Impact simulation isn't available right now (a harvested schema is required)"));
  // The empty name is missing from this list: it was refused before the simulation was asked.
  EXPECT_EQ(asked, (std::vector<std::string>{"users", "none"}));
}

// Stores a small graph in which order_items refers to orders and orders to users, with two indexes
// on users and a second users table in another database.
class GraphToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<OrvelStore>(folder.file("store.sqlite"));
    SchemaGraph graph;
    auto table = [&](const std::string& name, GraphAttributes attrs = {}) {
      auto id = GraphID::node(NodeKind::table, std::nullopt, name);
      graph.addNode({id, NodeKind::table, name, std::nullopt, std::move(attrs)});
      return id;
    };
    // Two of these are known statistics. "other" is there to show that get_stats does not pass on
    // attributes it does not know.
    auto users = table("users", {{"rows", "10"}, {"seq_scan", "4"}, {"other", "x"}});
    auto orders = table("orders");
    auto items = table("order_items");
    // The same name in another database: the lowest id answers to it.
    graph.addNode({GraphID::node(NodeKind::table, std::string("zz"), "users"), NodeKind::table, "users",
                   std::string("zz"), {}});
    // The two indexes differ in how the flag is written, "true" here and "TRUE" below, which
    // matters for the list of unused indexes.
    graph.addNode({"index:users_name", NodeKind::index, "users_name", std::nullopt, {{"unused", "true"}, {"idx_scan", "0"}}});
    graph.addNode({"index:users_id", NodeKind::index, "users_id", std::nullopt, {{"unused", "TRUE"}}});
    // An edge runs from the table that holds the reference to the one it needs. Turned round,
    // depends_on and depended_on_by would change places.
    graph.addEdge({orders, users, EdgeKind::references, 1, {}});
    graph.addEdge({items, orders, EdgeKind::references, 1, {}});
    graph.addEdge({users, "index:users_name", EdgeKind::hasIndex, 1, {}});
    graph.addEdge({users, "index:users_id", EdgeKind::hasIndex, 1, {}});
    GraphStore(store).persist(graph, profile, std::chrono::system_clock::now());
  }

  // Declared before the store, so it is destroyed after it: members go in reverse order, and the
  // fixture lets go of its database file before the folder goes.
  TempFolder folder;
  std::shared_ptr<OrvelStore> store;
  Uuid profile = Uuid::random();
};

TEST_F(GraphToolTest, QueriesTheStoredGraph) {
  GraphToolExecutor tools(GraphStore(store), profile);
  // The op and the node are both matched without regard to case, and the answer uses the stored
  // spelling.
  EXPECT_EQ(resultOf(tools.execute(call("graph_query", {{"op", "Neighbors"}, {"node", "ORDERS"}}))),
            json::parse(R"({"node":"orders","depends_on":["users"],"depended_on_by":["order_items"]})"));
  EXPECT_EQ(resultOf(tools.execute(call("graph_query", {{"op", "path"}, {"from", "order_items"}, {"to", "users"}}))),
            json::parse(R"({"from":"order_items","to":"users","reachable":true,"path":["order_items","orders","users"]})"));
  // orders refers to users directly and order_items through orders, which makes two.
  EXPECT_EQ(resultOf(tools.execute(call("graph_query", {{"op", "blast_radius"}, {"node", "users"}})))["count"], 2);
  EXPECT_EQ(resultOf(tools.execute(call("graph_query", {{"op", "SCC"}})))["has_cycles"], false);
  auto top = resultOf(tools.execute(call("graph_query", {{"op", "top_centrality"}, {"k", "-5"}})));
  // The k of -5 is raised to 1. orders and users each have one dependent, and the name settles the
  // tie.
  EXPECT_EQ(top["top_by_dependents"], json::parse(R"([{"node":"orders","in_degree":1}])"));
  EXPECT_EQ(tools.execute(call("graph_query")),
            ToolOutcome::failed("graph_query: unknown op '' (neighbors|path|blast_radius|scc|top_centrality)"));
  // Unlike case, outer spaces do count. The list names users twice because the second database has
  // a table of that name.
  EXPECT_EQ(tools.execute(call("graph_query", {{"op", "neighbors"}, {"node", " users"}})),
            ToolOutcome::failed("Node ' users' not found. Available: order_items, orders, users, users"));

  auto stats = resultOf(tools.execute(call("get_stats", {{"table", "users"}})));
  // The values come back as the stored text, not as numbers. The indexes are sorted by name, and
  // one without idx_scan simply lacks the field.
  EXPECT_EQ(stats, json::parse(R"({"table":"users","rows":"10","seq_scan":"4",
    "indexes":[{"name":"users_id","unused":"TRUE"},{"name":"users_name","unused":"true","idx_scan":"0"}]})"));
  // A table name made of spaces counts as none and gives the overview of all four tables. Its
  // unused list takes the exact text "true", so users_id is not in it.
  auto overview = resultOf(tools.execute(call("get_stats", {{"table", "   "}})));
  EXPECT_EQ(overview["unused_indexes"], json::parse(R"(["users_name"])"));
  EXPECT_EQ(overview["tables"].size(), 4u);

  // Graphs are kept by profile, so another id finds nothing although the store has one.
  GraphToolExecutor empty(GraphStore(store), Uuid::random());
  EXPECT_EQ(empty.execute(call("get_stats")),
            ToolOutcome::failed("No schema graph has been harvested yet for this connection."));
}

TEST(UIGraphTool, PanesTabsAndRecentActions) {
  TempFolder folder;
  auto store = std::make_shared<OrvelStore>(folder.file("store.sqlite"));
  auto profile = Uuid::random();
  WorkspaceActionRecord action;
  action.id = Uuid::random();
  action.profileID = profile;
  action.kind = "tab_opened";
  action.description = "Opened users";
  action.createdAt = StoreDate{std::chrono::seconds{1709294400}};
  store->recordWorkspaceAction(action);
  // "ghost" is listed in the pane but has no tab record. The pane still reports it, while the
  // graph has no node for it, so asking for its neighbours fails.
  std::optional<UIGraphSnapshot> snapshot =
      UIGraphSnapshot{{{"p1", 1, true, {"editor:a", "ghost"}}}, {{"editor:a", "editor", "Query"}}, "editor:a"};
  UIGraphToolExecutor tools(store, profile, [&] { return snapshot; });
  auto state = resultOf(tools.execute(call("get_ui_state")));
  EXPECT_EQ(state["active_tab_id"], "editor:a");
  EXPECT_EQ(state["panes"], json::parse(R"([{"pane":1,"focused":true,"tabs":["editor:a","ghost"]}])"));
  EXPECT_EQ(state["tabs"][0]["active"], true);
  EXPECT_EQ(state["recent_actions"],
            json::parse(R"([{"kind":"tab_opened","description":"Opened users","at":"2024-03-01T12:00:00Z"}])"));
  // A tab is a node under its own id, while a pane is the word pane, a colon and its id. The op is
  // read without regard to case.
  EXPECT_EQ(resultOf(tools.execute(call("query_ui_graph", {{"op", "PATH"}, {"from", "editor:a"}, {"to", "pane:p1"}})))["path"],
            json::parse(R"(["editor:a","pane:p1"])"));
  EXPECT_EQ(tools.execute(call("query_ui_graph", {{"op", "neighbors"}, {"node", "ghost"}})),
            ToolOutcome::failed("Unknown node id 'ghost'"));
  EXPECT_EQ(tools.execute(call("query_ui_graph", {{"op", "walk"}})),
            ToolOutcome::failed("query_ui_graph: unknown op 'walk' (neighbors|path)"));
  // The tool reads the snapshot through its callback at the call, so this change reaches it. The
  // panes and the active tab are gone, but the recent actions come from the store and remain.
  snapshot.reset();
  state = resultOf(tools.execute(call("get_ui_state")));
  EXPECT_TRUE(state["active_tab_id"].is_null());
  EXPECT_EQ(state["panes"], json::array());
  EXPECT_EQ(state["recent_actions"].size(), 1u);
}

// Embeds each text as a vector pointing along a direction of its own, and counts requests.
class EmbeddingTransport : public AITransport {
 public:
  using AITransport::postMessage;
  std::map<std::string, int> directions;  // text -> component; unknown texts embed empty
  std::atomic<int> requests{0};

  std::vector<float> embed(const std::string& text) override {
    ++requests;
    // Texts with the same number get the same vector, others stand at right angles to each other.
    // Which text is nearest is thus fixed by the map, and the number has to stay below the
    // dimension.
    auto found = directions.find(text);
    if (found == directions.end()) return {};
    std::vector<float> vector(OrvelStore::aiMessageEmbeddingDimension, 0.0f);
    vector[static_cast<std::size_t>(found->second)] = 1.0f;
    return vector;
  }
  std::string createThread(const std::string&, const std::string&) override { throw std::runtime_error("unused"); }
  EventStream postMessage(const std::string&, const std::string&, const std::vector<AIToolSpec>&) override {
    throw std::runtime_error("unused");
  }
  void postToolResult(const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::optional<std::string>&) override {}
  std::vector<std::string> rankSkills(const std::vector<SkillRankInput>&, const std::string&) override { return {}; }
};

TEST(SchemaSearch, FindsOnlyThisProfilesCurrentObjects) {
  TempFolder folder;
  auto store = std::make_shared<OrvelStore>(folder.file("store.sqlite"));
  auto transport = std::make_shared<EmbeddingTransport>();
  // "payments" is the query and shares its number with "invoice", which makes that the one exact
  // match.
  transport->directions = {{"invoice", 1}, {"billing", 2}, {"users", 3}, {"payments", 1}};
  auto profile = Uuid::random(), other = Uuid::random();
  // Another profile with many objects nearer to the query than this profile's own.
  std::vector<float> near(OrvelStore::schemaObjectEmbeddingDimension, 0.0f);
  near[1] = 1.0f;
  // These 300 rows match the query perfectly. If the nearest rows were chosen first and the
  // profile checked afterwards, they could push out the objects that should be found.
  for (int i = 0; i < 300; ++i) store->saveSchemaObjectEmbedding(other, "other" + std::to_string(i), near);
  // Belongs to the right profile and matches perfectly, but is not among the current names, so it
  // must not be returned.
  store->saveSchemaObjectEmbedding(profile, "dropped_table", near);
  std::vector<std::string> names{"invoice", "billing", "users"};
  SchemaSearchToolExecutor tools(store, transport, [&] { return std::optional<Uuid>(profile); }, [&] { return names; });
  auto matches = resultOf(tools.execute(call("search_schema", {{"query", "payments"}})))["matches"];
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[0], "invoice");
  // Both are equally far from the query, so their order is not fixed and they are compared as a
  // set.
  EXPECT_EQ(std::set<std::string>(matches.begin() + 1, matches.end()), (std::set<std::string>{"billing", "users"}));
  // Every name now has its vector: the next search sends only the query.
  transport->requests = 0;
  tools.execute(call("search_schema", {{"query", "payments"}}));
  EXPECT_EQ(transport->requests, 1);
  // The query embeds to an empty vector. There is nothing to compare then, and the answer is an
  // empty list, not an error.
  EXPECT_EQ(tools.execute(call("search_schema", {{"query", "unknown words"}})), ToolOutcome::ok(R"({"matches":[]})"));
  EXPECT_EQ(tools.execute(call("search_schema", {{"query", ""}})), ToolOutcome::failed("Missing 'query'"));
}

TEST(ConversationSearch, SearchesOnlyTheEarlierMessagesOfTheThread) {
  TempFolder folder;
  auto store = std::make_shared<OrvelStore>(folder.file("store.sqlite"));
  auto transport = std::make_shared<EmbeddingTransport>();
  auto thread = Uuid::random();
  std::optional<Uuid> parent;
  for (int seq = 0; seq < 12; ++seq) {
    AIMessageRecord message;
    message.id = Uuid::random();
    message.threadID = thread;
    message.seq = seq;
    message.role = seq % 2 ? "assistant" : "user";
    message.content = "message " + std::to_string(seq);
    // The marker takes this message out of the visible ones: it is neither searched nor counted
    // among the last eight.
    if (seq == 1) message.toolCalls = std::string(AIMessageRecord::interactionMarker);
    message.parentID = parent;
    message.createdAt = std::chrono::system_clock::now();
    store->appendAIMessage(message);
    parent = message.id;
    // A number for each message keeps them all apart, so the query, which gets 0 below, matches
    // the first message alone.
    transport->directions[message.content] = seq;
  }
  AIThreadRecord record;
  record.id = thread;
  record.dialect = "sqlite";
  // The leaf ties the twelve messages into the active branch, since each one points back to its
  // parent.
  record.activeLeafMessageID = parent;
  record.createdAt = record.updatedAt = std::chrono::system_clock::now();
  store->saveAIThread(record);
  transport->directions["what did I say first"] = 0;

  SearchConversationToolExecutor tools(store, transport, [&] { return std::optional<std::string>(thread.string()); });
  auto matches = resultOf(tools.execute(call("search_conversation", {{"query", "what did I say first"}})))["matches"];
  // 11 visible messages: seq 0, 2 and 3 are earlier than the last eight.
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[0], "user: message 0");
  EXPECT_EQ(std::set<std::string>(matches.begin() + 1, matches.end()),
            (std::set<std::string>{"user: message 2", "assistant: message 3"}));
  // The marked message was never embedded, the recent eight neither.
  EXPECT_EQ(store->aiMessagesMissingEmbeddings(thread, 4).size(), 1u);
  // An id that cannot be read leads to an empty list, the same as having nothing to search.
  SearchConversationToolExecutor none(store, transport, [] { return std::optional<std::string>("not-a-uuid"); });
  EXPECT_EQ(none.execute(call("search_conversation", {{"query", "x"}})), ToolOutcome::ok(R"({"matches":[]})"));
}

TEST(ConversationIndexer, SendsFixedBatchesAndBackfillsBelowASeq) {
  TempFolder folder;
  auto store = std::make_shared<OrvelStore>(folder.file("store.sqlite"));

  // Measures how many requests run at the same time. The mutex guards both counters, as embed is
  // entered from several threads at once.
  class SlowTransport : public EmbeddingTransport {
   public:
    std::mutex mutex;
    int inFlight = 0, maxInFlight = 0;
    std::vector<float> embed(const std::string& text) override {
      {
        // The inner block ends the lock before the wait. Held any longer, it would let the
        // requests through one by one and the peak would always be 1.
        std::lock_guard lock(mutex);
        maxInFlight = std::max(maxInFlight, ++inFlight);
      }
      // Long enough for the requests of a batch to overlap, so that the peak shows the size of the
      // batch.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      auto vector = EmbeddingTransport::embed(text);
      std::lock_guard lock(mutex);
      --inFlight;
      return vector;
    }
  };
  auto transport = std::make_shared<SlowTransport>();
  std::vector<AIMessageRecord> records;
  for (int i = 0; i < 9; ++i) {
    AIMessageRecord record;
    record.content = "m" + std::to_string(i);
    records.push_back(record);
  }
  // Nine records in batches of 4 go as 4, 4 and 1. The texts are not in the map and embed to empty
  // vectors, but they still count as requests.
  ConversationEmbeddingIndexer(store, transport, 4).index(records);
  EXPECT_EQ(transport->requests, 9);
  EXPECT_EQ(transport->maxInFlight, 4);
  transport->maxInFlight = 0;
  // A size below 1 is taken as 1, so the records go one after another. The peak was reset first,
  // or the 4 from before would remain.
  ConversationEmbeddingIndexer(store, transport, -3).index(records);
  EXPECT_EQ(transport->maxInFlight, 1);
}

}  // namespace
}  // namespace orvel::tooltest
