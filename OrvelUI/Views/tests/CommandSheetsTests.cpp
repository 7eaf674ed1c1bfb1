// The command palette and the go-to sheet, opened from the window's menu record and driven
// by keys alone, over a real SQLite database.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "OrvelUI/Views/Commands/CommandPaletteView.h"
#include "OrvelUI/Views/Commands/QuickOpenView.h"
#include "OrvelUI/Views/Shell/WindowSheets.h"
#include "WindowShellFixture.h"

namespace orvel::testing {
namespace {

class CommandSheetsTest : public WindowShellTest {
 protected:
  void connectShop() {
    openDatabase(makeDatabase("shop.sqlite",
                              "CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT);"
                              "CREATE TABLE orders(id INTEGER PRIMARY KEY, user_id INTEGER);"
                              "CREATE VIEW user_names AS SELECT name FROM users;"));
    ASSERT_TRUE(model->connection().session());
    ASSERT_TRUE(pumpUntil([&] { return model->connection().objects().size() >= 3; }));
  }
  CommandPaletteView* openPalette() {
    view->menuActions().commandPalette();
    settle();
    return qobject_cast<CommandPaletteView*>(view->sheets()->sheet(WindowSheet::commandPalette));
  }
  QuickOpenView* openQuickOpen() {
    view->menuActions().goToTable();
    settle();
    return qobject_cast<QuickOpenView*>(view->sheets()->sheet(WindowSheet::quickOpen));
  }
  static QStringList rows(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text().section(QStringLiteral("    "), 0, 0);
    return out;
  }
};

TEST_F(CommandSheetsTest, PaletteFiltersEnabledCommandsAndRunsTheChoiceByKeyboard) {
  view->show();
  connectShop();
  auto* palette = openPalette();
  ASSERT_TRUE(palette && palette->isVisible());
  auto* search = palette->findChild<QLineEdit*>("paletteSearch");
  auto* list = palette->findChild<QListWidget*>("paletteList");
  EXPECT_EQ(palette->selectedID(), "New SQL Tab");
  QTest::keyClicks(search, "TABLE");
  EXPECT_EQ(rows(list), (QStringList{"Go to Table\xE2\x80\xA6", "New Table\xE2\x80\xA6", "Refresh Schema",
                                     "Graph Explorer", "Import CSV\xE2\x80\xA6"}));
  EXPECT_EQ(palette->selectedID(), "Go to Table\xE2\x80\xA6");
  QTest::keyClick(search, Qt::Key_Up);  // the first row stays highlighted
  EXPECT_EQ(palette->selectedID(), "Go to Table\xE2\x80\xA6");
  for (int i = 0; i < 6; ++i) QTest::keyClick(search, Qt::Key_Down);  // and the last
  EXPECT_EQ(palette->selectedID(), "Import CSV\xE2\x80\xA6");
  QTest::keyClick(search, Qt::Key_Up);
  QTest::keyClick(search, Qt::Key_Up);
  EXPECT_EQ(palette->selectedID(), "Refresh Schema");
  search->clear();
  QTest::keyClicks(search, "hist");
  QTest::keyClick(search, Qt::Key_Return);
  settle();
  EXPECT_FALSE(view->state().showCommandPalette());
  ASSERT_TRUE(model->tabs().activeTab());
  ASSERT_TRUE(model->tabs().activeTab()->tool());
  EXPECT_EQ(*model->tabs().activeTab()->tool(), WorkspaceToolKind::history);
}

TEST_F(CommandSheetsTest, PaletteWithoutConnectionListsOnlyWhatCanRun) {
  view->show();
  auto* palette = openPalette();
  ASSERT_TRUE(palette);
  EXPECT_EQ(rows(palette->findChild<QListWidget*>("paletteList")),
            (QStringList{"Insights", "Graph Explorer", "Time Machine", "New Connection\xE2\x80\xA6"}));
  // Each says what it does in words, with no internal reference in brackets.
  auto* list = palette->findChild<QListWidget*>("paletteList");
  QStringList subtitles;
  for (int i = 0; i < list->count(); ++i) subtitles << list->item(i)->toolTip();
  EXPECT_EQ(subtitles, (QStringList{"Schema and index findings", "Table dependencies and blast radius",
                                    "Schema change history", "Connect to a database"}));
  QTest::keyClick(palette->findChild<QLineEdit*>("paletteSearch"), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(view->state().showCommandPalette());
  EXPECT_FALSE(model->tabs().activeTab());
}

TEST_F(CommandSheetsTest, UnmatchedQuestionGoesToTheAssistantSeam) {
  view->show();
  std::vector<std::string> asked;
  std::function<void(PaletteAnswer)> reply;
  std::function<bool()> stillOpen;
  view->paletteQuestionRouter = [&](const std::string& query, std::function<bool()> isCurrent,
                                    std::function<void(PaletteAnswer)> done) {
    asked.push_back(query);
    stillOpen = std::move(isCurrent);
    reply = std::move(done);
  };
  auto* palette = openPalette();
  auto* search = palette->findChild<QLineEdit*>("paletteSearch");
  QTest::keyClicks(search, "  how big is users");
  auto* ask = palette->findChild<QPushButton*>("paletteAskAI");
  EXPECT_TRUE(ask->isVisibleTo(palette));
  EXPECT_EQ(ask->text(), QString::fromUtf8("Ask AI: \xE2\x80\x9C  how big is users\xE2\x80\x9D"));
  QTest::keyClick(search, Qt::Key_Return);
  QTest::keyClick(search, Qt::Key_Return);  // one question at a time
  ASSERT_EQ(asked, std::vector<std::string>{"  how big is users"});
  EXPECT_TRUE(palette->isAsking());
  EXPECT_EQ(palette->findChild<QLabel*>("paletteEmptyText")->text(), QString::fromUtf8("Asking AI\xE2\x80\xA6"));
  EXPECT_TRUE(stillOpen());
  reply(PaletteAnswer{false, std::nullopt});
  EXPECT_EQ(palette->findChild<QLabel*>("paletteEmptyText")->text(), "Couldn't find a matching action.");
  QTest::keyClick(search, Qt::Key_A);  // editing removes the answer
  EXPECT_FALSE(palette->findChild<QLabel*>("paletteEmptyText")->isVisibleTo(palette));

  // A question still out when the palette closes is told so.
  QTest::keyClick(search, Qt::Key_Return);
  ASSERT_EQ(asked.size(), 2u);
  QTest::keyClick(search, Qt::Key_Escape);
  settle();
  EXPECT_FALSE(view->state().showCommandPalette());
  EXPECT_FALSE(stillOpen());
  reply(PaletteAnswer{true, std::nullopt});  // reaches a closed sheet harmlessly
  settle();
}

TEST_F(CommandSheetsTest, PaletteWithoutAssistantSaysSo) {
  view->show();
  auto* palette = openPalette();
  auto* search = palette->findChild<QLineEdit*>("paletteSearch");
  QTest::keyClicks(search, "zzz");
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_EQ(palette->findChild<QLabel*>("paletteEmptyText")->text(), "Couldn't find a matching action.");
  EXPECT_FALSE(palette->isAsking());
}

TEST_F(CommandSheetsTest, QuickOpenFindsByPartOfTheNameAndOpensByKeyboard) {
  view->show();
  connectShop();
  auto* sheet = openQuickOpen();
  ASSERT_TRUE(sheet && sheet->isVisible());
  auto* search = sheet->findChild<QLineEdit*>("quickOpenSearch");
  auto* list = sheet->findChild<QListWidget*>("quickOpenList");
  EXPECT_EQ(list->count(), static_cast<int>(model->connection().objects().size()));
  QTest::keyClicks(search, "USER");
  QStringList names = rows(list);
  EXPECT_TRUE(names.contains("users") && names.contains("user_names"));
  EXPECT_FALSE(names.contains("orders"));
  QTest::keyClick(search, Qt::Key_Up);
  EXPECT_EQ(sheet->selectedID(), sheet->filtered().front().id());
  search->clear();
  QTest::keyClicks(search, "nothing-like-this");
  EXPECT_TRUE(sheet->findChild<QLabel*>("quickOpenNoMatches")->isVisibleTo(sheet));
  QTest::keyClick(search, Qt::Key_Return);  // nothing to choose
  settle();
  EXPECT_TRUE(view->state().showQuickOpen());
  search->clear();
  QTest::keyClicks(search, "ORD");
  QTest::keyClick(search, Qt::Key_Return);
  settle();
  EXPECT_FALSE(view->state().showQuickOpen());
  ASSERT_TRUE(model->tabs().activeTab());
  EXPECT_EQ(model->tabs().activeTab()->kind(), WorkspaceTab::Kind::table);
  EXPECT_NE(model->tabs().activeTab()->title().find("orders"), std::string::npos);
}

}  // namespace
}  // namespace orvel::testing
