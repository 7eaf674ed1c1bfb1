// A table tab's state over a real SQLite file: pages, count, sort, filter, staged edits
// and their apply, and the faults of the staging rules it must not repeat.
#include <algorithm>
#include <mutex>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/TableDesign.h"
#include "OrvelUI/Models/Table/TableTabState.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

using Op = FilterBuilder::Operator;

// The session's connection, noting in order what goes over it: each statement as it is
// issued and, for the rows it returns, when they have all been read.
class RecordingConnection final : public DriverConnection {
 public:
  explicit RecordingConnection(std::shared_ptr<DriverConnection> inner) : inner_(std::move(inner)) {}
  // Wraps the inner stream instead of draining it, so rows still arrive as the consumer pulls them
  // and the "read" note falls when the consumer reaches the end, not when the statement starts.
  Stream<ResultEvent> execute(std::string sql) override {
    note("issued " + sql);
    // Shared by the three callbacks below, so the inner stream lives as long as the wrapper can
    // still pull, cancel or resize it.
    auto inner = std::make_shared<Stream<ResultEvent>>(inner_->execute(sql));
    return Stream<ResultEvent>::pulling(
        [this, inner, sql](const std::stop_token&) {
          auto event = inner->next();
          // An empty event marks the end of the stream. A stream dropped before that leaves an
          // "issued" note with no "read" to match.
          if (!event) note("read " + sql);
          return event;
        },
        [inner](StreamTermination reason) {
          // Only a cancel is passed on; for any other termination the inner stream is left as it
          // is.
          if (reason == StreamTermination::cancelled) inner->cancel();
        },
        [inner](std::size_t events) { inner->setCapacity(events); });
  }
  // Notes the issue only: rows fetched through the returned statement leave no "read" note.
  std::unique_ptr<BoundStatement> prepare(const std::string& sql) override {
    note("issued " + sql);
    return inner_->prepare(sql);
  }
  void cancelCurrentQuery() override { inner_->cancelCurrentQuery(); }
  void setDatabase(const std::string& name) override { inner_->setDatabase(name); }
  std::shared_ptr<Introspector> introspector() override {
    // Marks the moment the introspector is asked for. Whatever it then runs is not noted here
    // unless it comes back through this object's execute or prepare.
    note("detail");
    return inner_->introspector();
  }
  bool ping() override { return inner_->ping(); }
  void close() override { inner_->close(); }

  // Returns a copy taken under the lock, so a test can search it while further notes are still
  // being added.
  std::vector<std::string> notes() {
    std::lock_guard guard(mutex_);
    return notes_;
  }

 private:
  void note(std::string what) {
    std::lock_guard guard(mutex_);
    notes_.push_back(std::move(what));
  }
  std::shared_ptr<DriverConnection> inner_;
  std::mutex mutex_;
  std::vector<std::string> notes_;
};

// Gives each test a connected SQLite session and helpers that pump the event loop until
// asynchronous work has ended. Tests index rows from 0, so row 0 of people is id 1.
class TableTabStateTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // The tables cover the kinds of key: people has a primary key, tags only a unique one, logs
    // and loose none. The notes hold a backslash, a quote, a NULL, a percent sign and an
    // underscore for the filter cases. No insert names the state column, so each row of people
    // starts with the default 'new'.
    file = makeDatabase("table.sqlite",
                        "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT, "
                        "state TEXT DEFAULT 'new', photo BLOB);"
                        "INSERT INTO people (id, name, note, photo) VALUES (1, 'ann', 'a\\b', x'00ff'), "
                        "(2, 'bob', 'it''s', NULL), (3, 'cy', NULL, NULL), (4, 'dee', '50%', NULL), "
                        "(5, 'eve', 'x_y', NULL);"
                        "CREATE TABLE logs (line TEXT);"
                        "CREATE TABLE tags (code TEXT UNIQUE, label TEXT);"
                        "INSERT INTO tags VALUES ('c', 'three'), ('a', 'one'), ('b', 'two');"
                        "CREATE TABLE loose (a TEXT, b INTEGER);"
                        "INSERT INTO loose VALUES ('y', 2), ('x', 9), ('x', 1);");
    auto profile = sqliteProfile(file);
    model->store()->save(profile);
    connect(profile);
    ASSERT_TRUE(model->connection().session());
    // Connecting does not wait for the object list, so the fixture does; the tests can then rely
    // on the schema being loaded.
    ASSERT_TRUE(pump([&] { return !model->connection().objects().empty(); }));
  }
  // Returns a tab whose first page, count and detail are in. The page size has to be set before
  // load, which already reads the first page with it.
  std::shared_ptr<TableTabState> open(const std::string& name, long long pageSize = TableTabState::rowLimit) {
    auto state = TableTabState::make(SchemaObject{SchemaObjectKind::table, name, std::nullopt});
    state->pageSize = pageSize;
    state->load(*model->connection().session(), model->connection().catalog());
    EXPECT_TRUE(settled(state));
    return state;
  }
  // The rows, the count, the detail and the edit rules each become ready on their own, so all four
  // are awaited. Waiting for the buffer alone could let a test read a count or a read-only reason
  // too early.
  bool settled(const std::shared_ptr<TableTabState>& state) {
    return pump([&] {
      return !state->buffer->isConsuming() && !state->isCounting() && state->detail && state->edits()->isResolved();
    });
  }
  std::optional<std::string> apply(const std::shared_ptr<TableTabState>& state, bool inside = false) {
    // The outer optional says whether the callback has run, the inner one whether it brought an
    // error. Success is therefore an engaged outer value holding nullopt, and a callback that
    // never ran comes back as the text "no answer" rather than as success.
    std::optional<std::optional<std::string>> outcome;
    state->apply(*model->connection().session(), inside, [&](std::optional<std::string> error) { outcome = error; });
    EXPECT_TRUE(pump([&] { return outcome.has_value(); }));
    // Callers look at the tab's rows next, so work queued behind the answer gets its turn first.
    settle();
    return outcome.value_or("no answer");
  }
  // Read on a second connection of its own, not the tab's.
  std::vector<Row> stored(const std::string& sql) {
    // A separate session sees only what was committed, so staged or uncommitted changes of the tab
    // cannot make a check on stored rows pass.
    auto session = ConnectionManager::shared().open(model->connection().session()->config, std::nullopt, false, false);
    auto b = ResultBuffer::make();
    b->consume(QueryService::execute(sql, session, std::nullopt, false, false));
    EXPECT_TRUE(pump([&] { return !b->isConsuming(); }));
    // Closed by its id before returning; the rows are still there to copy because the buffer holds
    // them.
    ConnectionManager::shared().close(session.id);
    return b->rows().toVector();
  }
  // Reads the first column as a number, so it suits only tables that start with an integer key:
  // std::stoll throws on other text. A cell with no display text becomes -1.
  std::vector<std::int64_t> ids(const std::shared_ptr<TableTabState>& state) {
    std::vector<std::int64_t> out;
    for (const auto& row : state->buffer->rows())
      out.push_back(row[0].displayString() ? std::stoll(*row[0].displayString()) : -1);
    return out;
  }
  std::string file;
};

TEST_F(TableTabStateTest, ReadsPageByPageAndCountsApart) {
  // Five rows in pages of two arrive as 2, 2 and 1.
  auto state = open("people", 2);
  EXPECT_EQ(state->buffer->rowCount(), 2u);
  // The total covers the whole table although only two rows are loaded.
  EXPECT_EQ(state->totalRowCount(), 5);
  EXPECT_TRUE(state->hasMoreRows());
  state->loadNextPage(*model->connection().session());
  ASSERT_TRUE(settled(state));
  EXPECT_EQ(ids(state), (std::vector<std::int64_t>{1, 2, 3, 4}));
  state->loadNextPage(*model->connection().session());
  ASSERT_TRUE(settled(state));
  EXPECT_EQ(ids(state), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_FALSE(state->hasMoreRows());  // the last page came back short
  state->loadNextPage(*model->connection().session());
  // Checked without pumping: a further call after the last page must not even start a read.
  EXPECT_FALSE(state->buffer->isConsuming());
}

// Lists one column of the rows loaded so far, in buffer order. A NULL cell and a cell holding the
// text "NULL" look the same here.
std::vector<std::string> columnTexts(const std::shared_ptr<TableTabState>& state, std::size_t column) {
  std::vector<std::string> out;
  for (const auto& row : state->buffer->rows()) out.push_back(row[column].displayString().value_or("NULL"));
  return out;
}

std::vector<std::string> orderText(const std::shared_ptr<TableTabState>& state) {
  std::vector<std::string> out;
  for (const auto& o : state->pageOrder()) out.push_back(o.column + (o.ascending ? " asc" : " desc"));
  return out;
}

// Pages by offset repeat or skip rows unless every page is read in one order that ties
// nowhere: the primary key, else a unique key, else every column, behind the user's sort.
TEST_F(TableTabStateTest, PagesInAStableOrder) {
  auto session = *model->connection().session();
  auto people = open("people", 2);
  EXPECT_EQ(orderText(people), (std::vector<std::string>{"id asc"}));

  auto tags = open("tags", 2);  // stored c, a, b: the server's own order is not the key's
  EXPECT_EQ(orderText(tags), (std::vector<std::string>{"code asc"}));
  // The first page has to be a, b. In stored order it would be c, a.
  EXPECT_EQ(columnTexts(tags, 0), (std::vector<std::string>{"a", "b"}));
  tags->loadNextPage(session);
  ASSERT_TRUE(settled(tags));
  EXPECT_EQ(columnTexts(tags, 0), (std::vector<std::string>{"a", "b", "c"}));

  auto loose = open("loose", 2);
  EXPECT_EQ(orderText(loose), (std::vector<std::string>{"a asc", "b asc"}));
  // Two rows share a = 'x', so only b decides between them: (x, 1), (x, 9), then (y, 2) on the
  // next page.
  EXPECT_EQ(columnTexts(loose, 1), (std::vector<std::string>{"1", "9"}));
  // The user's sort leads; the rest of the order still breaks its ties.
  loose->sortBy(session, "a", false);
  ASSERT_TRUE(settled(loose));
  EXPECT_EQ(orderText(loose), (std::vector<std::string>{"a desc", "b asc"}));
  loose->loadNextPage(session);
  ASSERT_TRUE(settled(loose));
  // With a descending the rows run (y, 2), (x, 1), (x, 9). The tie on 'x' straddles the page
  // boundary after the second row, which is where an unstable order would repeat or lose one.
  EXPECT_EQ(columnTexts(loose, 1), (std::vector<std::string>{"2", "1", "9"}));
}

// The count shares the connection with the first page, one statement at a time: it may not
// go first and hold the page back. The detail is read before the page, as the page is
// ordered by the key it names.
TEST_F(TableTabStateTest, TheFirstPageIsReadBeforeTheCountIsAsked) {
  auto session = *model->connection().session();
  // Wraps the connection in this copy of the session only; the window's own session keeps the
  // plain one.
  auto recording = std::make_shared<RecordingConnection>(session.connection);
  session.connection = recording;
  // Built after the connection is swapped, so that the catalog's request for the detail is
  // recorded too.
  auto catalog = std::make_shared<SchemaCatalog>(session, nullptr);
  auto state = TableTabState::make(SchemaObject{SchemaObjectKind::table, "people", std::nullopt});
  state->pageSize = 2;
  state->load(session, catalog);
  ASSERT_TRUE(settled(state));
  EXPECT_EQ(state->buffer->rowCount(), 2u);
  EXPECT_EQ(state->totalRowCount(), 5);

  auto notes = recording->notes();
  // Gives the index of the first matching note, or notes.size() when there is none.
  auto position = [&](const std::function<bool(const std::string&)>& match) {
    return std::find_if(notes.begin(), notes.end(), match) - notes.begin();
  };
  auto isCount = [](const std::string& n) { return n.find("COUNT(*)") != std::string::npos; };
  auto pageIssued = position([&](const std::string& n) { return n.rfind("issued ", 0) == 0 && !isCount(n); });
  auto pageRead = position([&](const std::string& n) { return n.rfind("read ", 0) == 0 && !isCount(n); });
  auto countIssued = position([&](const std::string& n) { return n.rfind("issued ", 0) == 0 && isCount(n); });
  auto detailAsked = position([](const std::string& n) { return n == "detail"; });
  auto size = static_cast<std::ptrdiff_t>(notes.size());
  // A missing note has the position notes.size(), which would satisfy the "less than" checks below
  // by itself. These two assertions rule that out for the count and the detail.
  ASSERT_LT(countIssued, size) << "the rows were never counted";
  ASSERT_LT(detailAsked, size) << "the detail was never asked";
  EXPECT_LT(detailAsked, pageIssued);
  // Compares the end of the page with the start of the count: it is not enough that the page was
  // issued first, its rows must have been read to the end.
  EXPECT_LT(pageRead, countIssued);
}

TEST_F(TableTabStateTest, SortsOnTheServerAcrossPages) {
  auto state = open("people", 3);
  state->sortBy(*model->connection().session(), "name", false);
  ASSERT_TRUE(settled(state));
  // Names descending are eve, dee, cy, bob, ann. Sorting only the three rows already loaded would
  // have given 3, 2, 1.
  EXPECT_EQ(ids(state), (std::vector<std::int64_t>{5, 4, 3}));
  state->loadNextPage(*model->connection().session());
  ASSERT_TRUE(settled(state));
  EXPECT_EQ(ids(state), (std::vector<std::int64_t>{5, 4, 3, 2, 1}));
}

TEST_F(TableTabStateTest, FiltersThroughTheBuilder) {
  struct Case {
    std::vector<FilterBuilder::Condition> conditions;
    std::vector<std::int64_t> ids;
  };
  auto c = [](std::string column, Op op, std::string value = "") {
    return FilterBuilder::Condition{Uuid::random(), std::move(column), op, std::move(value)};
  };
  // Each case pairs conditions with the ids they must leave. Several conditions are joined with
  // AND: a note that is not NULL leaves 1, 2, 4, 5, and id below 3 cuts that to 1, 2.
  std::vector<Case> cases{
      {{c("name", Op::equals, "bob")}, {2}},
      {{c("name", Op::notEquals, "bob")}, {1, 3, 4, 5}},
      {{c("id", Op::greater, "3")}, {4, 5}},
      {{c("id", Op::lessOrEqual, "2")}, {1, 2}},
      {{c("note", Op::equals, "it's")}, {2}},            // a quote stays inside the literal
      {{c("note", Op::equals, "a\\b")}, {1}},            // a backslash is an ordinary character
      {{c("note", Op::equals, "' OR '1'='1")}, {}},      // injection stays a value
      {{c("note", Op::contains, "0%")}, {4}},
      {{c("note", Op::startsWith, "x")}, {5}},
      {{c("note", Op::isNull)}, {3}},
      {{c("note", Op::isNotNull), c("id", Op::less, "3")}, {1, 2}},
      {{c("name", Op::equals, "")}, {1, 2, 3, 4, 5}},    // an empty value filters nothing
  };
  // One tab runs through all the cases, so each setFilter must replace the filter before it. The
  // last case shows it: all five rows are back after a narrower filter.
  auto state = open("people");
  for (const auto& k : cases) {
    state->setFilter(*model->connection().session(), k.conditions);
    ASSERT_TRUE(settled(state)) << state->filterClause;
    EXPECT_EQ(ids(state), k.ids) << state->filterClause;
    // The total follows the filter, not the table: for name = 'bob' it is 1, not 5.
    EXPECT_EQ(state->totalRowCount(), static_cast<long long>(k.ids.size())) << state->filterClause;
  }
}

TEST_F(TableTabStateTest, EditsAddsAndDeletesInOneApply) {
  auto state = open("people");
  auto edits = state->edits();
  ASSERT_EQ(edits->readOnlyReason(), std::nullopt);
  edits->stageEdit(0, 1, "anna");
  // Row 2 is id 3, 'cy'.
  edits->stageDeleteRows({2});
  // The added row is addressed behind the five loaded ones, so its index is 5.
  edits->addInsertRow();
  edits->stageEdit(5, 0, "9");
  edits->stageEdit(5, 1, "ivy");
  EXPECT_TRUE(state->hasUnsavedEdits());
  // The change set counts the edited row and the deleted row; the added row is counted apart, by
  // realInsertedRowCount.
  EXPECT_EQ(state->changeSet.count(), 2u);
  EXPECT_EQ(state->realInsertedRowCount, 1);
  EXPECT_EQ(apply(state), std::nullopt);
  EXPECT_FALSE(state->hasUnsavedEdits());
  // Row 9 was staged without a state and still reads 'new': a column left alone in an added row
  // takes the table's default.
  EXPECT_EQ(stored("SELECT id, name, state FROM people ORDER BY id"),
            (std::vector<Row>{{OrvelValue::fromInt(1), OrvelValue::text("anna"), OrvelValue::text("new")},
                              {OrvelValue::fromInt(2), OrvelValue::text("bob"), OrvelValue::text("new")},
                              {OrvelValue::fromInt(4), OrvelValue::text("dee"), OrvelValue::text("new")},
                              {OrvelValue::fromInt(5), OrvelValue::text("eve"), OrvelValue::text("new")},
                              {OrvelValue::fromInt(9), OrvelValue::text("ivy"), OrvelValue::text("new")}}));
  EXPECT_EQ(ids(state), (std::vector<std::int64_t>{1, 2, 4, 5, 9}));  // reloaded
}

// The first edit is valid by itself and the second breaks a constraint. The stored names show that
// the valid one was undone as well, and both stay staged so the user can correct them and apply
// again.
TEST_F(TableTabStateTest, AFailingApplyChangesNothingAndKeepsTheEdits) {
  auto state = open("people");
  state->edits()->stageEdit(0, 1, "anna");
  state->edits()->stageNull(1, 1);  // name is NOT NULL
  auto error = apply(state);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("NOT NULL"), std::string::npos);
  EXPECT_EQ(state->edits()->pendingCount(), 2);
  EXPECT_EQ(stored("SELECT name FROM people WHERE id IN (1, 2) ORDER BY id"),
            (std::vector<Row>{{OrvelValue::text("ann")}, {OrvelValue::text("bob")}}));
}

TEST_F(TableTabStateTest, EditsStagedWhileApplyingStayPending) {
  auto state = open("people");
  auto edits = state->edits();
  edits->stageEdit(0, 1, "anna");
  std::optional<std::optional<std::string>> outcome;
  state->apply(*model->connection().session(), false, [&](std::optional<std::string> e) { outcome = e; });
  // Checked before the loop is pumped, so the edit on the next line really falls inside the
  // running apply.
  ASSERT_TRUE(edits->isApplying());
  edits->stageEdit(1, 1, "bobby");  // staged after the snapshot was sent
  ASSERT_TRUE(pump([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, std::nullopt);
  // Success clears only what was sent. Clearing everything would lose "bobby", which was never
  // written: the database still holds 'bob'.
  EXPECT_EQ(edits->pendingCount(), 1);
  EXPECT_EQ(edits->displayValue(1, 1), OrvelValue::text("bobby"));
  // No staged value is left for this cell, as "anna" now comes from the table itself.
  EXPECT_EQ(edits->displayValue(0, 1), std::nullopt);
  EXPECT_EQ(stored("SELECT name FROM people WHERE id IN (1, 2) ORDER BY id"),
            (std::vector<Row>{{OrvelValue::text("anna")}, {OrvelValue::text("bob")}}));
}

// An edit that leaves a cell as it was shown must stage nothing; otherwise opening and closing a
// cell editor would turn NULL into the text "NULL" or write unchanged values.
TEST_F(TableTabStateTest, StagingRules) {
  auto state = open("people");
  auto edits = state->edits();
  edits->stageEdit(2, 2, "NULL");  // the NULL cell left as it showed
  edits->stageEdit(0, 0, "1");     // unchanged text
  edits->stageEdit(0, 2, "a\\b");
  EXPECT_EQ(edits->pendingCount(), 0);
  edits->stageNull(0, 2);
  edits->stageEdit(0, 2, "NULL");  // leaving the staged NULL as shown keeps the NULL
  // OrvelValue() is a staged NULL, whereas nullopt would mean that nothing is staged for the cell.
  EXPECT_EQ(edits->displayValue(0, 2), OrvelValue());
  // Column 4 is the photo blob. The text edit is refused and the attempt below stages nothing, so
  // the count stays at the one staged NULL.
  ASSERT_TRUE(edits->textEditRefusal(0, 4));  // bytes
  edits->stageEdit(0, 4, "zz");
  EXPECT_EQ(edits->pendingCount(), 1);
  EXPECT_EQ(edits->textEditRefusal(0, 1), std::nullopt);
}

TEST_F(TableTabStateTest, AddedRowsWriteExplicitNullsAndDefaults) {
  // Created on the file, outside the window's session, so the object list has to be refreshed
  // before the new table shows up.
  execute(file, "CREATE TABLE flags (id INTEGER PRIMARY KEY, state TEXT DEFAULT 'new', note TEXT DEFAULT 'x')");
  model->connection().refreshObjects();
  ASSERT_TRUE(pump([&] {
    return std::any_of(model->connection().objects().begin(), model->connection().objects().end(),
                       [](auto& o) { return o.name == "flags"; });
  }));
  auto state = open("flags");
  auto edits = state->edits();
  // The table is empty, so the added rows have the indexes 0 and 1.
  edits->addInsertRow();  // nothing given: the row of defaults
  edits->addInsertRow();
  edits->stageNull(1, 2);  // NULL chosen, not the default
  // A cell set to NULL and a cell never touched are different states: the first writes NULL, the
  // second leaves the column to its default 'x'.
  EXPECT_TRUE(edits->isInsertedCellSet(1, 2));
  EXPECT_FALSE(edits->isInsertedCellSet(0, 2));
  // A row with no values given still counts as a row to insert.
  EXPECT_EQ(state->realInsertedRowCount, 2);
  EXPECT_EQ(apply(state), std::nullopt);
  EXPECT_EQ(
      stored("SELECT state, note FROM flags ORDER BY id"),
      (std::vector<Row>{{OrvelValue::text("new"), OrvelValue::text("x")}, {OrvelValue::text("new"), OrvelValue()}}));
}

// Both edits belong to the row loaded as id 1. Were they written one after the other by the old
// key, the second would find no row once the id had become 10.
TEST_F(TableTabStateTest, AKeyCellAndAnotherCellOfOneRowBothChange) {
  auto state = open("people");
  auto edits = state->edits();
  edits->stageEdit(0, 0, "10");
  edits->stageEdit(0, 1, "ann2");
  EXPECT_EQ(apply(state), std::nullopt);
  EXPECT_EQ(stored("SELECT id, name FROM people WHERE name = 'ann2'"),
            (std::vector<Row>{{OrvelValue::fromInt(10), OrvelValue::text("ann2")}}));
}

TEST_F(TableTabStateTest, PastingIntoATableWithoutKeySaysWhyWhereNothingCanApply) {
  auto state = open("logs");
  EXPECT_EQ(state->edits()->readOnlyReason(), "Add-only: logs has no primary key (can't edit existing rows)");
  // Each pasted line becomes one new row, hence two pending changes.
  EXPECT_EQ(state->edits()->pasteRows("one\ntwo"), std::nullopt);  // add-only takes new rows
  EXPECT_EQ(state->edits()->pendingCount(), 2);
  // An edit state that was never loaded for a table cannot tell what may be written, so pasting
  // returns a reason and stages nothing.
  ResultEditState unresolved;
  auto reason = unresolved.pasteRows("one");
  ASSERT_TRUE(reason);
  EXPECT_EQ(unresolved.pendingCount(), 0);
}

TEST_F(TableTabStateTest, ADroppedTableSaysSoAfterTheSchemaRefresh) {
  auto state = open("logs");
  model->schema().select(SchemaObject{SchemaObjectKind::table, "logs", std::nullopt});
  settle();
  auto opened =
      model->tabs().tab(WorkspaceTab::tableTabID(SchemaObject{SchemaObjectKind::table, "logs", std::nullopt}));
  ASSERT_TRUE(opened && opened->table());
  // Renamed on the file behind the window's back; the tab can learn of it only through the refresh
  // that follows.
  execute(file, "ALTER TABLE logs RENAME TO old_logs");
  model->connection().refreshObjects();
  ASSERT_TRUE(pump([&] { return opened->table()->missingNotice().has_value(); }));
  EXPECT_NE(opened->table()->missingNotice()->find("dropped or renamed"), std::string::npos);
}

// A column renamed in the designer: the open tab reads its rows again under the new
// header, without a Reload.
TEST_F(TableTabStateTest, AnOpenTabFollowsAColumnRename) {
  SchemaObject object{SchemaObjectKind::table, "tags", std::nullopt};
  model->schema().select(object);
  auto opened = model->tabs().tab(WorkspaceTab::tableTabID(object));
  ASSERT_TRUE(opened && opened->table());
  auto state = opened->table();
  ASSERT_TRUE(settled(state));
  ASSERT_EQ(state->buffer->columns().at(1).name, "label");
  // Needs the tab to have settled, since the design is built from its loaded detail.
  TableDesign original(*state->detail);
  // The alteration is given as two designs, before and after, which here differ in one column name
  // only.
  auto edited = original;
  for (auto& column : edited.columns)
    if (column.name == "label") column.name = "caption";
  std::optional<std::optional<std::string>> outcome;
  model->schema().applyAlteration(original, edited, [&](std::optional<std::string> error) { outcome = error; });
  ASSERT_TRUE(pump([&] { return outcome.has_value(); }));
  ASSERT_EQ(*outcome, std::nullopt);
  // The answer to the alteration does not mean that the tab has read its rows again, so the new
  // header and an idle buffer are awaited separately.
  ASSERT_TRUE(pump([&] {
    const auto& columns = state->buffer->columns();
    return columns.size() == 2 && columns[1].name == "caption" && !state->buffer->isConsuming();
  }));
  // The rows come in the order of the unique key code: a, b, c carry one, two, three.
  EXPECT_EQ(columnTexts(state, 1), (std::vector<std::string>{"one", "two", "three"}));
  // The table itself still exists under its name, so a renamed column must not raise the notice
  // for a missing table.
  EXPECT_EQ(state->missingNotice(), std::nullopt);
}

}  // namespace
}  // namespace orvel::testing
