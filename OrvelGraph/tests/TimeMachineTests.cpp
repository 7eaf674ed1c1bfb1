// The time machine's changes between stored snapshots, their groups and descriptions,
// and what the selected snapshot compares.
#include <gtest/gtest.h>

#include "OrvelGraph/TimeMachine.h"
#include "TestGraphs.h"

namespace orvel {
namespace {

using test::addIndex;
using test::addTable;

// The edge starts at an id rebuilt from "shop" and the table name, so it meets the node made by
// addTable only while that uses its default database. Column email of users gets the id
// "column:shop.users.email".
void addColumn(SchemaGraph& graph, const std::string& table, const std::string& name) {
  auto id = GraphID::node(NodeKind::column, "shop", name, table);
  graph.addNode({id, NodeKind::column, name, "shop", {}});
  graph.addEdge({GraphID::node(NodeKind::table, "shop", table), id, EdgeKind::hasColumn, 1.0, {}});
}

// Three harvests: users and orders; users gains email and orders loses idx_orders_date;
// then payments appears with a column and an index.
std::vector<SchemaGraph> history() {
  SchemaGraph first;
  addTable(first, "users");
  addColumn(first, "users", "id");
  addTable(first, "orders");
  addIndex(first, "orders", "idx_orders_date");

  SchemaGraph second;
  addTable(second, "users");
  addColumn(second, "users", "id");
  addColumn(second, "users", "email");
  addTable(second, "orders");

  // Starting from a copy makes the last step purely additions.
  SchemaGraph third = second;
  addTable(third, "payments");
  addIndex(third, "payments", "idx_payments_amount");
  addColumn(third, "payments", "amount");
  return {first, second, third};
}

class StoredTimeline : public ::testing::Test {
 protected:
  void SetUp() override {
    auto graphs = history();
    // Snapshots lie one minute apart, so i = 0, 1, 2 gives 12:00, 12:01 and 12:02 and their order
    // is certain.
    for (std::size_t i = 0; i < graphs.size(); ++i)
      store.persist(graphs[i], profile, test::dateAt(static_cast<std::int64_t>(i) * 60000));
    snapshots = store.snapshots(profile);
    // The tests index snapshots 0 to 2; a fatal failure here keeps their bodies from running.
    ASSERT_EQ(snapshots.size(), 3u);
  }

  // Declared before store, so the folder exists when the store opens its file and is removed only
  // after the store is destroyed.
  test::TempDir dir;
  GraphStore store{std::make_shared<OrvelStore>(dir.file("store.sqlite"))};
  Uuid profile = Uuid::random();
  std::vector<GraphSnapshotRecord> snapshots;  // newest first
};

TEST_F(StoredTimeline, ChangesBetweenSnapshotsByTable) {
  // The initial selection is the newest snapshot, compared with the one just before it: from 12:01
  // to 12:02.
  auto detail = TimeMachine::detail(snapshots, TimeMachine::initialSelection(snapshots));
  ASSERT_EQ(detail.state, TimeMachine::Detail::State::changes);
  EXPECT_EQ(detail.to, snapshots[0].takenAt);
  EXPECT_EQ(detail.from, snapshots[1].takenAt);

  auto older = TimeMachine::changes(store, profile, snapshots[2].takenAt, snapshots[1].takenAt);
  // Nodes present in both snapshots, such as users and its id column, give no change. The flag is
  // false for the lost index and true for the gained column.
  EXPECT_EQ(older, (std::vector<TimelineChange>{
                       {"index:shop.orders.idx_orders_date", false, NodeKind::index, "idx_orders_date", "orders"},
                       {"column:shop.users.email", true, NodeKind::column, "email", "users"}}));
  auto groups = TimeMachine::changeList(older);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].key, "orders");
  EXPECT_EQ(TimeMachine::changeDescription(groups[0].changes.at(0)), "idx_orders_date (index)");
  EXPECT_EQ(groups[1].key, "users");
  EXPECT_EQ(TimeMachine::changeDescription(groups[1].changes.at(0)), "email (column)");

  // A new table gets a group of its own name, its own line among its columns and indexes.
  auto newest = TimeMachine::changes(store, profile, *detail.from, *detail.to);
  auto newestGroups = TimeMachine::changeList(newest);
  ASSERT_EQ(newestGroups.size(), 1u);
  EXPECT_EQ(newestGroups[0].key, "payments");
  std::vector<std::string> lines;
  for (const auto& change : newestGroups[0].changes) {
    EXPECT_TRUE(change.isAdded);
    lines.push_back(TimeMachine::changeDescription(change));
  }
  // Sorted by name, not by insertion: the table was added first but comes last, as "payments"
  // follows "amount" and "idx_payments_amount".
  EXPECT_EQ(lines, (std::vector<std::string>{"amount (column)", "idx_payments_amount (index)", "payments (table)"}));
  // The table's own change names no owning table, so its group key comes from its own name, while
  // the column and index are grouped by tableName.
  EXPECT_EQ(newestGroups[0].changes.back().tableName, std::nullopt);
}

TEST_F(StoredTimeline, TheSelectionDecidesWhatIsCompared) {
  using State = TimeMachine::Detail::State;
  EXPECT_TRUE(TimeMachine::hasEnoughHistory(snapshots));
  // The oldest snapshot has no earlier one to compare with.
  EXPECT_EQ(TimeMachine::detail(snapshots, snapshots[2].id).state, State::firstSnapshot);
  EXPECT_EQ(TimeMachine::detail(snapshots, std::nullopt).state, State::selectSnapshot);
  // An id that is not in the list counts as no selection.
  EXPECT_EQ(TimeMachine::detail(snapshots, Uuid::random()).state, State::selectSnapshot);
  auto middle = TimeMachine::detail(snapshots, snapshots[1].id);
  // The middle snapshot is compared with its older neighbour, 12:00 to 12:01, not with the newest.
  EXPECT_EQ(middle, (TimeMachine::Detail{State::changes, snapshots[2].takenAt, snapshots[1].takenAt}));
}

TEST_F(StoredTimeline, AnUnknownProfileOrTheSameMomentGivesNoChanges) {
  // An unknown profile yields an empty result, not an exception.
  EXPECT_TRUE(TimeMachine::changes(store, Uuid::random(), snapshots[2].takenAt, snapshots[0].takenAt).empty());
  EXPECT_TRUE(TimeMachine::changes(store, profile, snapshots[0].takenAt, snapshots[0].takenAt).empty());
}

TEST(TimeMachine, FewSnapshotsAndKindWords) {
  EXPECT_FALSE(TimeMachine::hasEnoughHistory({}));
  EXPECT_FALSE(TimeMachine::initialSelection({}));
  GraphSnapshotRecord only{Uuid::random(), Uuid::random(), test::dateAt(0), 3, 2, "x"};
  EXPECT_FALSE(TimeMachine::hasEnoughHistory({only}));
  // One snapshot is too little history, yet selecting it reports firstSnapshot and not
  // selectSnapshot.
  EXPECT_EQ(TimeMachine::detail({only}, only.id).state, TimeMachine::Detail::State::firstSnapshot);
  EXPECT_EQ(TimeMachine::kindWord(NodeKind::table), "table");
  EXPECT_EQ(TimeMachine::kindWord(NodeKind::view), "view");
  EXPECT_EQ(TimeMachine::changeDescription({"view:.v", true, NodeKind::view, "v", std::nullopt}), "v (view)");
}

TEST(TimeMachine, ChangesOfEveryKindSortedByTableThenName) {
  // before stays empty, so every node in after counts as added.
  SchemaGraph before, after;
  addTable(after, "b");
  // z goes in ahead of a, so insertion order cannot pass for sorted order.
  addColumn(after, "b", "z");
  addColumn(after, "b", "a");
  after.addNode({"view:shop.a_view", NodeKind::view, "a_view", "shop", {}});
  // A column whose table is not a node of its own: the pointing node must exist.
  after.addNode({"column:shop.gone.c", NodeKind::column, "c", "shop", {}});
  after.addEdge({"table:shop.gone", "column:shop.gone.c", EdgeKind::hasColumn, 1.0, {}});
  auto changes = TimeMachine::changes(before, after);
  std::vector<std::string> order;
  for (const auto& change : changes) order.push_back(change.id);
  // The first sort key is the owning table, or the node's own name where there is none; the second
  // is the name. The keys run (a_view, a_view), (b, a), (b, b), (b, z), (c, c), so table b stands
  // between its own columns.
  EXPECT_EQ(order, (std::vector<std::string>{"view:shop.a_view", "column:shop.b.a", "table:shop.b", "column:shop.b.z",
                                             "column:shop.gone.c"}));
  // The edge from "table:shop.gone" has no node at its start, so it names no table and the column
  // sorts under its own name, c.
  EXPECT_EQ(changes.back().tableName, std::nullopt);
  EXPECT_TRUE(TimeMachine::changes(after, after).empty());
}

}  // namespace
}  // namespace orvel
