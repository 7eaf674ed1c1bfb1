// The insight panel, the graph explorer and the time machine, opened from the toolbar of
// a window over a real SQLite file whose schema is harvested on every refresh.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QListWidget>
#include <QPushButton>
#include <thread>

#include "OrvelCore/QueryService.h"
#include "OrvelUI/Models/Intelligence/SchemaIntelligence.h"
#include "OrvelUI/Views/Editor/EditorTabView.h"
#include "OrvelUI/Views/Editor/RunnableTextView.h"
#include "OrvelUI/Views/Editor/SQLEditorTextView.h"
#include "OrvelUI/Views/Common/LineLimitedLabel.h"
#include "OrvelUI/Views/Intelligence/GraphExplorerView.h"
#include "OrvelUI/Views/Intelligence/InsightPanelView.h"
#include "OrvelUI/Views/Intelligence/TimeMachineView.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Shell/WorkspaceToolbar.h"
#include "WindowShellFixture.h"

#include <map>

#include <QLabel>

namespace orvel::testing {
namespace {

class IntelligenceTabs : public WindowShellTest {
 protected:
  // Replaces the window made by the base fixture with one whose services include a
  // SchemaIntelligence, which these tabs draw on. The old view is destroyed before its model is
  // replaced. Secrets and known hosts stay those of the base fixture; known hosts go in as a plain
  // pointer, so the fixture has to keep owning them.
  void SetUp() override {
    WindowShellTest::SetUp();
    view.reset();
    WorkspaceServices services;
    services.secrets = secrets;
    services.knownHosts = knownHosts.get();
    services.schemaIntelligence = std::make_shared<SchemaIntelligence>();
    model = WorkspaceViewModel::make((dir / "store.sqlite").string(), services);
    view = std::make_unique<WorkspaceView>(model, *defaults, [] {});
    view->resize(1400, 900);
    view->show();
  }
  // Clicks a toolbar button and looks for a T in each round of pumping, since the view may be
  // built some time after the click. The result of the wait is dropped, so callers assert the
  // pointer, which is null if no T was found.
  template <class T>
  T* opened(SharedIconButton* button) {
    button->click();
    settle();
    T* found = nullptr;
    pumpUntil([&] { return (found = view->findChild<T*>()) && found->isVisible(); });
    return found;
  }
  // Harvests are kept per profile: the file is opened through a stored profile.
  void openProfile(const std::string& file) {
    ConnectionProfile profile;
    profile.id = Uuid::random();
    profile.driverID = "sqlite";
    profile.name = "Local";
    profile.filePath = file;
    profile.createdAt = std::chrono::system_clock::now();
    saveProfile(profile);
    view->connectProfile(profile);
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // line.
    ASSERT_TRUE(pumpUntil([&] { return model->connection().session().has_value(); }));
  }
  // Waits a fixed time, at least 400 ms in twenty steps, and lets the window settle between the
  // sleeps. It watches no condition, so tests still check or poll for the result they need.
  void waitForBackgroundWork() {
    for (int i = 0; i < 20; ++i) {
      settle();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Runs a statement on the window's own session, which must be open, without going through an
  // editor tab. The stream is read until it yields nothing, so the statement has finished when
  // this returns; its rows are discarded.
  void run(const std::string& sql) {
    auto stream = QueryService::execute(sql, *model->connection().session(), std::nullopt, true, true);
    while (stream.next()) {
    }
  }
};

TEST_F(IntelligenceTabs, TheInsightPanelListsFindingsAndDismissesThem) {
  // audit alone has no primary key, which leads to schema.missing_pk.audit. The filter on total, a
  // column without an index, leads to query.full_scan.orders once the SELECT below has run.
  openProfile(makeDatabase("shop.sqlite", "CREATE TABLE users(id INTEGER PRIMARY KEY);"
                                           "CREATE TABLE orders(id INTEGER PRIMARY KEY, user_id INTEGER, total REAL);"
                                           "CREATE TABLE audit(entry TEXT);"));
  // Checked again here because a failed assertion inside openProfile does not end the test, and
  // run() dereferences the session.
  ASSERT_TRUE(model->connection().session());
  waitForBackgroundWork();
  run("SELECT * FROM orders WHERE total > 1");
  auto* panel = opened<InsightPanelView>(view->toolbar()->insightsButton());
  ASSERT_TRUE(panel);
  ASSERT_TRUE(pumpUntil([&] { return !panel->isLoading() && !panel->insights().empty(); }));
  // Searches the panel afresh on every call instead of keeping row pointers, which a dismissal or
  // a refresh may make stale. Null means that the insight is not listed, and the checks after the
  // dismissal rely on that.
  auto rowOf = [&](const QString& id) -> QWidget* {
    for (auto* row : panel->findChildren<QWidget*>("insightRow"))
      if (row->property("insightID").toString() == id) return row;
    return nullptr;
  };
  ASSERT_TRUE(rowOf("schema.missing_pk.audit"));
  ASSERT_TRUE(rowOf("query.full_scan.orders"));
  EXPECT_TRUE(panel->scoreBadge()->text().endsWith("/100"));
  // The summary counts what the sections list, after a dismissal too.
  auto summaryAgrees = [&] {
    std::map<QString, int> sections;
    for (auto* heading : panel->findChildren<QLabel*>("insightSection")) {
      auto text = heading->text();
      // A heading such as "Warnings (2)" is split at the bracket: the key is "Warnings", and "2)"
      // without its last character gives 2.
      sections[text.left(text.indexOf(" ("))] = text.mid(text.indexOf("(") + 1).chopped(1).toInt();
    }
    auto* summary = panel->findChild<QLabel*>("dailyReview");
    EXPECT_TRUE(summary && summary->isVisibleTo(panel));
    // Each count with its noun, in the singular for one.
    auto counted = [&](const QString& section, const QString& one) {
      // The map's operator[] adds a zero for a section that has no heading, so a missing section
      // is expected in the summary as, for example, "0 Warnings".
      const int n = sections[section];
      return QString::number(n) + " " + (n == 1 ? one : section);
    };
    auto expected = counted("Critical", "Critical") + QString::fromUtf8(" \u00b7 ") + counted("Warnings", "Warning") +
                    QString::fromUtf8(" \u00b7 ") + counted("Suggestions", "Suggestion");
    // Compares the first line alone; whatever the summary says below it is left open.
    return summary && summary->text().section('\n', 0, 0) == expected;
  };
  EXPECT_TRUE(summaryAgrees()) << panel->findChild<QLabel*>("dailyReview")->text().toStdString();

  rowOf("schema.missing_pk.audit")->findChild<QPushButton*>("insightDismiss")->click();
  ASSERT_TRUE(pumpUntil([&] { return rowOf("schema.missing_pk.audit") == nullptr; }));
  EXPECT_TRUE(summaryAgrees());
  // Asks for the insights again: the audit table still has no primary key, so its row stays away
  // only if the dismissal is remembered.
  panel->refreshButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return !panel->isLoading(); }));
  EXPECT_EQ(rowOf("schema.missing_pk.audit"), nullptr) << "a dismissed insight came back";

  // Reveal opens the table the insight is about.
  auto* reveal = rowOf("query.full_scan.orders")->findChild<QPushButton*>("insightReveal");
  ASSERT_TRUE(reveal);
  reveal->click();
  settle();
  ASSERT_TRUE(model->tabs().activeTab());
  EXPECT_EQ(model->tabs().activeTab()->title(), "orders");
}

TEST_F(IntelligenceTabs, AnInsightPanelWithoutFindingsShowsThePlaceholderAlone) {
  // A primary key and a NOT NULL column, and no query run: nothing for the panel to report.
  openProfile(makeDatabase("tidy.sqlite", "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL);"));
  waitForBackgroundWork();
  auto* panel = opened<InsightPanelView>(view->toolbar()->insightsButton());
  ASSERT_TRUE(panel);
  ASSERT_TRUE(pumpUntil([&] { return !panel->isLoading(); }));
  EXPECT_TRUE(panel->insights().empty());
  auto* placeholder = panel->findChild<QLabel*>("insightsEmpty");
  ASSERT_TRUE(placeholder);
  EXPECT_TRUE(placeholder->isVisibleTo(panel));
  EXPECT_TRUE(placeholder->text().startsWith("No insights"));
  auto* list = panel->findChild<QScrollArea*>();
  ASSERT_TRUE(list);
  // The list has to be hidden, not merely empty, or it would take up room beside the placeholder.
  EXPECT_FALSE(list->isVisibleTo(panel));
}

TEST_F(IntelligenceTabs, TheGraphExplorerShowsATablesDependenciesAndBlastRadius) {
  // The references form a chain: c points to b, and b points to a. Seen from a, nothing is
  // depended on, b depends on it directly, and the blast radius also follows the indirect step to
  // c, which makes two.
  openProfile(makeDatabase("g.sqlite", "CREATE TABLE a(id INTEGER PRIMARY KEY);"
                                        "CREATE TABLE b(id INTEGER PRIMARY KEY, a_id INTEGER REFERENCES a(id));"
                                        "CREATE TABLE c(id INTEGER PRIMARY KEY, b_id INTEGER REFERENCES b(id));"));
  waitForBackgroundWork();
  auto* explorer = opened<GraphExplorerView>(view->toolbar()->graphExplorerButton());
  ASSERT_TRUE(explorer);
  ASSERT_EQ(explorer->tableList()->count(), 3);
  explorer->tableList()->setCurrentRow(0);  // "a"
  settle();
  QStringList titles;
  for (auto* title : explorer->detail()->findChildren<QLabel*>("graphGroupTitle")) titles << title->text();
  EXPECT_EQ(titles, (QStringList{"Depends on (0)", "Depended on by (1)", "Blast radius (2)"}));
  QStringList names;
  for (auto* name : explorer->detail()->findChildren<QLabel*>("graphGroupName")) names << name->text();
  // The names of all groups in one list: none from the first group, b from the second, then b and
  // c from the blast radius.
  EXPECT_EQ(names, (QStringList{"b", "b", "c"}));
}

// A statement longer than two lines is cut at the end of its second line, not clipped
// through the middle of three.
TEST_F(IntelligenceTabs, TheGraphExplorerCutsALongAffectedQueryToTwoLinesWithAnEllipsis) {
  openProfile(makeDatabase("q.sqlite", "CREATE TABLE t(id INTEGER PRIMARY KEY, a INTEGER, b INTEGER);"));
  waitForBackgroundWork();
  // Forty added conditions bring the statement to 499 characters, well over the 200 by which the
  // loop below tells it from the 16-character query.
  std::string longQuery = "SELECT id FROM t WHERE a > 0";
  for (int i = 1; i <= 40; ++i) longQuery += " AND b <> " + std::to_string(i);
  run(longQuery);
  run("SELECT id FROM t");
  auto* explorer = opened<GraphExplorerView>(view->toolbar()->graphExplorerButton());
  ASSERT_TRUE(explorer);
  ASSERT_EQ(explorer->tableList()->count(), 1);
  explorer->tableList()->setCurrentRow(0);
  settle();
  auto rows = explorer->detail()->findChildren<LineLimitedLabel*>("graphImpactQuery");
  ASSERT_EQ(rows.size(), 2);
  // The order of the two rows is not assumed; the length of the full text decides which
  // expectations apply.
  for (auto* row : rows) {
    const QFontMetrics metrics(row->font());
    const QStringList lines = row->text().split('\n');
    if (row->fullText().size() > 200) {
      ASSERT_EQ(lines.size(), 2) << row->text().toStdString();
      EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8("\xE2\x80\xA6"))) << lines[1].toStdString();
      // The first line must be an unaltered beginning of the query. It is trimmed because a line
      // broken at a space may keep that space at its end.
      EXPECT_TRUE(row->fullText().startsWith(lines[0].trimmed()));
    } else {
      EXPECT_EQ(row->text(), row->fullText());
    }
    // Every line shown fits, and the label is tall enough for all of them.
    for (const auto& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), row->contentsRect().width());
    // With two lines shown, for instance, the label needs at least twice the line spacing.
    EXPECT_GE(row->height(), static_cast<int>(lines.size()) * metrics.lineSpacing());
  }
}

TEST_F(IntelligenceTabs, TheTimeMachineComparesTheNewestSnapshotWithThePreviousOne) {
  auto file = makeDatabase("t.sqlite", "CREATE TABLE users(id INTEGER PRIMARY KEY);");
  openProfile(file);
  waitForBackgroundWork();
  auto* empty = opened<TimeMachineView>(view->toolbar()->timeMachineButton());
  ASSERT_TRUE(empty);
  // A single harvest leaves nothing to compare with, so the placeholder is shown.
  EXPECT_TRUE(empty->findChild<QLabel*>("timelineEmpty")->isVisible());

  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The column is added behind the model's back, on the session itself, so the refresh below has
  // to be requested before the change can be harvested.
  run("ALTER TABLE users ADD COLUMN email TEXT");
  bool refreshed = false;
  model->connection().refreshObjects([&](auto) { refreshed = true; });
  ASSERT_TRUE(pumpUntil([&] { return refreshed; }));
  // The callback reports that the objects are reloaded; the snapshot is left to background work,
  // which gets time of its own before the count is checked.
  waitForBackgroundWork();
  ASSERT_EQ(model->intelligence().timelineSnapshots().size(), 2u);
  // Shown again: the snapshots are read when the view comes on screen.
  empty->hide();
  empty->show();
  settle();
  // Still the view opened at the start, despite the pointer's name; it now lists the first
  // snapshot and the one taken after the change.
  EXPECT_EQ(empty->snapshotList()->count(), 2);
  auto* added = empty->detail()->findChild<QLabel*>("timelineAdded");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->text(), "email (column)");
}

TEST_F(IntelligenceTabs, SaveForReplayInTheEditorComparesWithTheEarlierRun) {
  openProfile(makeDatabase("r.sqlite", "CREATE TABLE t(x INTEGER); INSERT INTO t VALUES (1);"));
  view->toolbar()->newQueryTabButton()->click();
  settle();
  EditorTabView* editor = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (editor = view->findChild<EditorTabView*>()) != nullptr; }));
  // Taken from the active tab, so this relies on the new query tab having become the active one.
  auto document = model->tabs().activeTab()->editor();
  editor->editor()->textView()->setPlainText("SELECT * FROM t");
  // Two rounds of running and saving the same text, so that the second save has an earlier run to
  // be compared with.
  for (int round = 0; round < 2; ++round) {
    editor->runFromToolbar();
    ASSERT_TRUE(pumpUntil([&] { return !document->isRunning() && !document->results.empty(); }));
    settle();
    QAbstractButton* save = nullptr;
    // Looked up again in each round, because a new result may come with a new button.
    ASSERT_TRUE(pumpUntil([&] { return (save = editor->findChild<QAbstractButton*>("saveReplayAction")) != nullptr; }));
    save->click();
    settle();
    waitForBackgroundWork();
  }
  // Snapshots are filed under the profile and the hash of the statement. Both saves share them, so
  // a count of two shows that the second did not replace the first.
  auto runs = model->store()->queryReplaySnapshots(*model->connection().activeProfileID(),
                                                   QueryReplayRecord::hash("SELECT * FROM t"));
  EXPECT_EQ(runs.size(), 2u);
  auto* save = editor->findChild<QAbstractButton*>("saveReplayAction");
  ASSERT_TRUE(save);
  EXPECT_FALSE(save->toolTip().isEmpty());
}

}  // namespace
}  // namespace orvel::testing
