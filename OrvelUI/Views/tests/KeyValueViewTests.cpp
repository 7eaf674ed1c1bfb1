// The key-value browser's Qt views, offscreen, against the test Redis server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QTreeView>

#include "OrvelUI/Models/tests/KeyValue/KeyValueRedisFixture.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/KeyValue/KeyValueAddRow.h"
#include "OrvelUI/Views/KeyValue/KeyValueBrowserView.h"
#include "OrvelUI/Views/KeyValue/KeyValueDetailView.h"
#include "OrvelUI/Views/KeyValue/KeyValueEditors.h"
#include "OrvelUI/Views/KeyValue/KeyValueFlowChips.h"
#include "OrvelUI/Views/KeyValue/KeyValueLook.h"
#include "OrvelUI/Views/KeyValue/NewKeyValueSheet.h"

namespace orvel::testing {
namespace {

// One application on the offscreen platform for the whole run, made here unless the test
// main made one already, and destroyed before the process ends.
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  // When an application already exists, app_ stays empty and TearDown leaves that application to
  // its owner.
  void SetUp() override {
    if (QApplication::instance()) return;
    // A platform chosen from outside is kept. The variable has to be set before the QApplication
    // is constructed, since that is when Qt picks its platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication keeps referring to argc and argv for as long as it lives, so they are members
  // rather than locals of SetUp. app_ is declared after them and is therefore destroyed first. The
  // name has 17 characters and its terminating null, and it is an array because argv needs
  // writable strings.
  int argc_ = 1;
  char name_[18] = "KeyValueViewTests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// The initializer runs before main and registers the environment; GoogleTest then owns the object
// and deletes it. The variable exists for that side effect and is not read.
[[maybe_unused]] ::testing::Environment* const qtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

constexpr KeyValueCapabilities redisCapabilities{.write = true, .ttl = true, .numberedDatabases = true};

class KeyValueRedisViews : public KeyValueRedisTest {
 protected:
  // The browser goes first, because its actions use the connection of the base fixture. The
  // deletions it has put off with deleteLater are then carried out by hand, before the base takes
  // its own state down.
  void TearDown() override {
    browser.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KeyValueRedisTest::TearDown();
  }

  // Adds Qt's work to the base fixture's pump: every round delivers pending events and then the
  // deferred deletions, which processEvents leaves alone when no event loop is running. Without
  // the second call, replaced editors would linger as children. The condition is tested last, on
  // the state this leaves.
  bool pumpUntil(const std::function<bool()>& done) {
    return pump([&] {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return done();
    });
  }
  // Shows a browser on the first database and returns once its first key list has loaded. The
  // capabilities are passed in and not asked of the server, so a test can present the same Redis
  // as read-only. The wait uses EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  KeyValueBrowserView& makeBrowser(KeyValueCapabilities capabilities = redisCapabilities) {
    browser = std::make_unique<KeyValueBrowserView>(capabilities, firstDatabase, actionsFor(connection));
    browser->resize(1000, 560);
    browser->show();
    EXPECT_TRUE(pumpUntil([&] { return !browser->state()->isLoading(); }));
    return *browser;
  }
  // Finds the row by its displayed key and selects it through the selection model, without a mouse
  // click. It then waits for the detail view, which may not exist at first, to finish loading. A
  // key that is not in the list fails the test.
  void selectKey(const std::string& key) {
    auto* model = browser->keyList()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      if (model->index(row, 0).data().toString() == QString::fromStdString(key)) {
        browser->keyList()->selectionModel()->select(model->index(row, 0),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ASSERT_TRUE(pumpUntil([&] { return browser->detailView() && !browser->detailView()->state()->isLoading(); }));
        return;
      }
    }
    FAIL() << key << " is not listed";
  }
  // The editor now in the detail pane, or null if the value widget is of another kind, so a call
  // also checks which editor a type gets. A detail view must exist. A successful write rebuilds
  // the editor, so tests call this again instead of keeping the old pointer.
  template <class Editor>
  Editor* editor() {
    return qobject_cast<Editor*>(browser->detailView()->valueWidget());
  }
  void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    // With everything selected, insert replaces the old content instead of adding to it.
    field->selectAll();
    field->insert(text);
  }
  // Sends the key straight to the widget, which needs no focus for it, and returns after both
  // events have been handled.
  static void press(QWidget* widget, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    QApplication::sendEvent(widget, &up);
  }
  // The events go to the viewport because visualRect gives viewport coordinates and the item view
  // takes its mouse input there. On release the set of held buttons is empty, although the left
  // one caused the event.
  void clickCell(QTreeView* view, int row, int column) {
    QRect rect = view->visualRect(view->model()->index(row, column));
    QPoint at = rect.center();
    QMouseEvent down(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &down);
    QApplication::sendEvent(view->viewport(), &up);
  }
  // One key of each of six types. greeting also gets a lifetime of 3600 seconds, and queue holds
  // job-1 twice for the test that removes it.
  void arrangeKeysOfEveryType() {
    redis(firstDatabase, {"SET", "greeting", "hello world"});
    redis(firstDatabase, {"EXPIRE", "greeting", "3600"});
    redis(firstDatabase, {"HSET", "user:1", "name", "Ada", "email", "ada@example.org", "Role", "admin"});
    redis(firstDatabase, {"RPUSH", "queue", "job-1", "job-2", "job-1"});
    redis(firstDatabase, {"SADD", "tags", "red", "green", "blue"});
    redis(firstDatabase, {"ZADD", "scores", "1", "ada", "2.5", "bob"});
    redis(firstDatabase, {"XADD", "events", "*", "kind", "login", "user", "ada"});
  }

  std::unique_ptr<KeyValueBrowserView> browser;
};

TEST_F(KeyValueRedisViews, BrowserListsKeysAndEditsAHash) {
  arrangeKeysOfEveryType();
  auto& view = makeBrowser();
  ASSERT_EQ(view.keyListPage(), view.keyList()->parentWidget());
  auto* model = view.keyList()->model();
  ASSERT_EQ(model->rowCount(), 6);
  std::map<QString, QString> types;
  // Collected in a map, so that the order in which the server lists the keys does not matter.
  for (int row = 0; row < 6; ++row)
    types[model->index(row, 0).data().toString()] = model->index(row, 1).data().toString();
  EXPECT_EQ(types, (std::map<QString, QString>{{"greeting", "string"},
                                               {"user:1", "hash"},
                                               {"queue", "list"},
                                               {"tags", "set"},
                                               {"scores", "sorted set"},
                                               {"events", "stream"}}));
  ASSERT_TRUE(view.databasePicker());
  EXPECT_EQ(view.databasePicker()->currentText(), "DB 13");
  EXPECT_FALSE(view.loadMoreButton()->isVisible());
  EXPECT_TRUE(view.showsSelectPrompt());

  selectKey("user:1");
  auto* hash = editor<HashEditor>();
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->removeButtons().size(), 3u);
  auto* row = hash->addRow();
  // Without a field name there is nothing to send: the button is off and the preview hidden until
  // both inputs are typed.
  EXPECT_FALSE(row->addButton()->isEnabled());
  EXPECT_FALSE(row->previewLabel()->isVisibleTo(row));
  type(row->firstField(), "color");
  type(row->secondField(), "deep blue");
  EXPECT_TRUE(row->addButton()->isEnabled());
  EXPECT_EQ(row->previewLabel()->text(), R"(HSET "user:1" "color" "deep blue")");
  QApplication::processEvents();
  view.grab().save("/tmp/kv-browser-hash.png");

  row->addButton()->click();
  // The old editor may be deleted during this wait, so its pointer is compared but not followed.
  // Four remove buttons stand for the three original fields and the new one.
  ASSERT_TRUE(pumpUntil([&] {
    auto* fresh = editor<HashEditor>();
    return fresh && fresh != hash && fresh->removeButtons().size() == 4;
  }));
  // Asks the server itself, so the check does not depend on what the view shows.
  EXPECT_EQ(redis(firstDatabase, {"HGET", "user:1", "color"}).text, "deep blue");
  EXPECT_TRUE(editor<HashEditor>()->addRow()->field1().isEmpty()) << "the rebuilt editor starts empty";

  // The string key: read-only text and the TTL label.
  selectKey("greeting");
  // A string has no editor: its value widget is a plain label, and the cast gives null for
  // anything else.
  auto* text = qobject_cast<QLabel*>(view.detailView()->valueWidget());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "hello world");
  // The TTL may tick down between the write and the read on a loaded machine.
  EXPECT_TRUE(QRegularExpression("TTL 3(600|5[6-9]\\d)s").match(view.detailView()->ttlText()).hasMatch())
      << view.detailView()->ttlText().toStdString();

  // Typing a pattern scans nothing; Return does, and a selected key that the new list
  // lacks stays in the detail pane.
  type(view.patternField(), "user:*");
  QApplication::processEvents();
  // Still all six keys, since no scan has been started by the typing.
  EXPECT_EQ(model->rowCount(), 6);
  press(view.patternField(), Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return !view.state()->isLoading() && model->rowCount() == 1; }));
  EXPECT_EQ(model->index(0, 0).data().toString(), "user:1");
  EXPECT_EQ(view.state()->selectedKey(), "greeting");
  EXPECT_FALSE(view.showsSelectPrompt());
}

TEST_F(KeyValueRedisViews, EditorsOfListsSetsSortedSetsAndStreams) {
  arrangeKeysOfEveryType();
  auto& view = makeBrowser();
  view.resize(1100, 620);

  selectKey("queue");
  auto* list = editor<ListEditor>();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->removeButtons().size(), 3u);
  // An empty value cannot be pushed.
  EXPECT_FALSE(list->pushButton()->isEnabled());
  type(list->valueField(), "job 0");
  // The tail is the end chosen at first, hence RPUSH; choosing the head turns the same input into
  // LPUSH.
  EXPECT_EQ(list->previewLabel()->text(), R"(RPUSH "queue" "job 0")");
  list->headButton()->click();
  EXPECT_EQ(list->previewLabel()->text(), R"(LPUSH "queue" "job 0")");
  list->pushButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return editor<ListEditor>() && editor<ListEditor>()->removeButtons().size() == 4; }));
  EXPECT_EQ(redis(firstDatabase, {"LINDEX", "queue", "0"}).text, "job 0");
  EXPECT_EQ(editor<ListEditor>()->end(), ListEnd::tail) << "a rebuilt editor pushes to the tail again";
  // Either copy of job-1 sends the same removal, which takes both.
  editor<ListEditor>()->removeButtons()[1]->click();
  ASSERT_TRUE(pumpUntil([&] { return editor<ListEditor>() && editor<ListEditor>()->removeButtons().size() == 2; }));
  EXPECT_EQ(redis(firstDatabase, {"LLEN", "queue"}).integer, 2);

  selectKey("tags");
  auto* set = editor<SetEditor>();
  ASSERT_TRUE(set);
  std::vector<QString> chips;
  for (auto* chip : set->chips()->chips()) chips.push_back(chip->text());
  // Sorted by name, although they were added as red, green, blue. The removal by index below
  // depends on this order.
  EXPECT_EQ(chips, (std::vector<QString>{"blue", "green", "red"}));
  EXPECT_EQ(set->chips()->menuCommands(0), QStringList{"Remove"});
  EXPECT_EQ(set->addRow()->secondField(), nullptr);
  // A single space is a member like any other and is neither trimmed nor refused.
  type(set->addRow()->firstField(), " ");
  EXPECT_EQ(set->addRow()->previewLabel()->text(), R"(SADD "tags" " ")");
  set->chips()->removeAt(1);  // "green"
  ASSERT_TRUE(pumpUntil([&] { return editor<SetEditor>() && editor<SetEditor>()->chips()->chips().size() == 2; }));
  EXPECT_EQ(redis(firstDatabase, {"SISMEMBER", "tags", "green"}).integer, 0);

  selectKey("scores");
  auto* sorted = editor<SortedSetEditor>();
  ASSERT_TRUE(sorted);
  EXPECT_EQ(sorted->scoreTexts(), (QStringList{"1.0", "2.5"}));
  type(sorted->addRow()->firstField(), "cy");
  // A decimal comma is not a number here, so the member cannot be added with this score.
  type(sorted->addRow()->secondField(), "1,5");
  EXPECT_FALSE(sorted->addRow()->addButton()->isEnabled());
  // Hexadecimal input is accepted: 0x10 is 16, which the preview writes as 16.0.
  type(sorted->addRow()->secondField(), "0x10");
  EXPECT_EQ(sorted->addRow()->previewLabel()->text(), R"(ZADD "scores" 16.0 "cy")");
  sorted->addRow()->addButton()->click();
  ASSERT_TRUE(
      pumpUntil([&] { return editor<SortedSetEditor>() && editor<SortedSetEditor>()->scoreTexts().size() == 3; }));
  // The entries run by rising score, so 16.0 comes after 1.0 and 2.5.
  EXPECT_EQ(editor<SortedSetEditor>()->scoreTexts().back(), "16.0");

  selectKey("events");
  auto* stream = editor<StreamEditor>();
  ASSERT_TRUE(stream);
  // Entries of a stream can be added here but not removed.
  EXPECT_TRUE(stream->removeButtons().empty());
  // Unlike a set member, the field name of a stream entry must hold more than spaces.
  type(stream->addRow()->firstField(), "  ");
  EXPECT_FALSE(stream->addRow()->addButton()->isEnabled());
  type(stream->addRow()->firstField(), "kind");
  type(stream->addRow()->secondField(), "logout");
  // The star stands without quotes, as it is not input: it asks Redis to make up the entry's ID.
  EXPECT_EQ(stream->addRow()->previewLabel()->text(), R"(XADD "events" * "kind" "logout")");
  QApplication::processEvents();
  view.grab().save("/tmp/kv-browser-stream.png");
  stream->addRow()->addButton()->click();
  // There are no remove buttons to count, so a different editor object is the sign that the value
  // was reloaded.
  ASSERT_TRUE(pumpUntil([&] { return editor<StreamEditor>() && editor<StreamEditor>() != stream; }));
  EXPECT_EQ(redis(firstDatabase, {"XLEN", "events"}).integer, 2);
}

TEST_F(KeyValueRedisViews, AFailedWriteShowsItsErrorUnderTheValue) {
  redis(firstDatabase, {"HSET", "h", "f", "1"});
  auto& view = makeBrowser();
  selectKey("h");
  // Turns the key into a string while the browser still shows the hash editor, so that the HSET it
  // sends next is refused by the server.
  redis(firstDatabase, {"DEL", "h"});
  redis(firstDatabase, {"SET", "h", "now a string"});
  auto* hash = editor<HashEditor>();
  // The second field stays empty, as an empty hash value can be sent.
  type(hash->addRow()->firstField(), "g");
  hash->addRow()->addButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return view.detailView()->writeErrorLabel()->isVisibleTo(view.detailView()); }));
  EXPECT_TRUE(view.detailView()->writeErrorLabel()->text().contains("WRONGTYPE"));
  EXPECT_EQ(editor<HashEditor>(), hash) << "nothing is reloaded after a failed write";
  EXPECT_TRUE(hash->addRow()->field1().isEmpty()) << "the inputs are cleared all the same";
}

TEST_F(KeyValueRedisViews, ReadOnlyConnectionsOfferNoEditing) {
  redis(firstDatabase, {"SADD", "s", "a"});
  // Without write access the list has no third column for the trash button, and there is no way to
  // add keys or members. The picker depends on numberedDatabases instead.
  auto& view = makeBrowser({.write = false, .ttl = true, .numberedDatabases = false});
  EXPECT_EQ(view.databasePicker(), nullptr);
  EXPECT_EQ(view.newKeyButton(), nullptr);
  EXPECT_EQ(view.keyList()->model()->columnCount(), 2);
  selectKey("s");
  auto* set = editor<SetEditor>();
  ASSERT_TRUE(set);
  EXPECT_EQ(set->addRow(), nullptr);
  EXPECT_TRUE(set->chips()->menuCommands(0).isEmpty());
}

TEST_F(KeyValueRedisViews, DeletesAKeyAfterTheAlert) {
  redis(firstDatabase, {"SET", "doomed", "1"});
  redis(firstDatabase, {"SET", "kept", "1"});
  auto& view = makeBrowser();
  selectKey("kept");
  auto* model = view.keyList()->model();
  // The listing order is not fixed, so the row is looked up; with two keys it is row 0 or else row
  // 1.
  int doomedRow = model->index(0, 0).data().toString() == "doomed" ? 0 : 1;
  clickCell(view.keyList(), doomedRow, KeyValueBrowserView::trashColumn);
  EXPECT_EQ(view.state()->selectedKey(), "kept") << "the trash button does not select its row";
  ASSERT_TRUE(view.deleteAlert());
  // The alert names the key of the clicked row, not the selected one.
  EXPECT_EQ(view.deleteAlert()->informativeText(), R"(DEL "doomed")");
  // Wide enough for its title beside the title bar's buttons.
  ASSERT_TRUE(pumpUntil([&] { return view.deleteAlert()->isVisible(); }));
  EXPECT_GE(view.deleteAlert()->width(), titleBarWidth(view.deleteAlert()));
  view.deleteAlert()->reject();  // dismissing leaves the key alone
  ASSERT_TRUE(pumpUntil([&] { return !view.deleteAlert(); }));
  EXPECT_EQ(view.state()->pendingDelete(), std::nullopt);
  EXPECT_EQ(redis(firstDatabase, {"EXISTS", "doomed"}).integer, 1);

  // Removed on the server while the list still shows it, so doomedRow remains valid. The reload
  // after the deletion then finds no key at all, which leads to the empty state checked below.
  redis(firstDatabase, {"DEL", "kept"});
  selectKey("doomed");
  clickCell(view.keyList(), doomedRow, KeyValueBrowserView::trashColumn);
  ASSERT_TRUE(view.deleteAlert());
  EXPECT_EQ(view.deleteAlert()->informativeText(), R"(DEL "doomed")");
  QAbstractButton* remove = nullptr;
  // The button is found by its label, so the test does not depend on the order or the roles of the
  // alert's buttons.
  for (auto* button : view.deleteAlert()->buttons())
    if (button->text() == "Delete") remove = button;
  ASSERT_TRUE(remove);
  remove->click();
  ASSERT_TRUE(pumpUntil([&] { return view.state()->entries().empty() && !view.state()->isLoading(); }));
  EXPECT_EQ(redis(firstDatabase, {"EXISTS", "doomed"}).integer, 0);
  // This time the deleted key was also the selected one, so the detail pane goes back to its
  // prompt.
  EXPECT_TRUE(view.showsSelectPrompt());
  ASSERT_TRUE(view.keyListEmptyState());
  EXPECT_EQ(view.keyListEmptyState()->title(), "No keys");
  EXPECT_EQ(view.keyListEmptyState()->description(), "Matching keys appear here");
}

TEST_F(KeyValueRedisViews, NewKeySheetCreatesOnReturnAndClosesOnEscape) {
  auto& view = makeBrowser();
  view.newKeyButton()->click();
  auto* sheet = view.newKeySheet();
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(sheet->createButton()->isEnabled());
  // The spaces around the key are dropped, as the preview shows.
  type(sheet->keyField(), "  session:9  ");
  type(sheet->valueField(), "token");
  type(sheet->ttlField(), "60s");
  // A lifetime that cannot be read is left out of the preview; the error appears when Create is
  // pressed.
  EXPECT_EQ(sheet->previewLabel()->text(), R"(SET "session:9" "token")");
  sheet->createButton()->click();
  EXPECT_EQ(sheet->errorLabel()->text(), "TTL must be a number");
  EXPECT_TRUE(sheet->errorLabel()->isVisible());
  // Still not a number: the error stays; corrected, it goes before the next press.
  type(sheet->ttlField(), "6 0");
  EXPECT_TRUE(sheet->errorLabel()->isVisible());
  // Exponents count as numbers: 1e3 is sent as EX 1000.
  type(sheet->ttlField(), "1e3");
  EXPECT_FALSE(sheet->errorLabel()->isVisible()) << sheet->errorLabel()->text().toStdString();
  EXPECT_EQ(sheet->previewLabel()->text(), R"(SET "session:9" "token" EX 1000)");
  QApplication::processEvents();
  sheet->grab().save("/tmp/kv-new-key-sheet.png");
  // Return in one of the fields creates the key, just as the button does.
  press(sheet->ttlField(), Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return !view.newKeySheet() && !view.state()->isLoading(); }));
  EXPECT_EQ(redis(firstDatabase, {"GET", "session:9"}).text, "token");
  EXPECT_EQ(redis(firstDatabase, {"TTL", "session:9"}).integer, 1000);
  ASSERT_EQ(view.keyList()->model()->rowCount(), 1);
  EXPECT_TRUE(view.showsSelectPrompt()) << "the new key is not selected";

  view.newKeyButton()->click();
  ASSERT_TRUE(view.newKeySheet());
  EXPECT_TRUE(view.newKeySheet()->keyField()->text().isEmpty()) << "every presentation starts empty";
  press(view.newKeySheet()->keyField(), Qt::Key_Escape);
  // Escape takes effect within the key press itself, so nothing has to be pumped before these
  // checks.
  EXPECT_FALSE(view.state()->showNewKeySheet());
  EXPECT_EQ(view.newKeySheet(), nullptr);
}

TEST_F(KeyValueRedisViews, SwitchingDatabasesInThePicker) {
  redis(firstDatabase, {"SET", "in-first", "1"});
  redis(secondDatabase, {"SET", "in-second", "2"});
  auto& view = makeBrowser();
  selectKey("in-first");
  auto* picker = view.databasePicker();
  picker->setCurrentIndex(picker->findData(secondDatabase));
  // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user, so
  // the test emits it.
  Q_EMIT picker->activated(picker->currentIndex());
  // The picker is locked from the moment of the choice until the new list has arrived.
  EXPECT_FALSE(picker->isEnabled());
  // Both databases hold one key, so the row count alone would also fit the old list; the key's
  // name below settles it.
  ASSERT_TRUE(pumpUntil([&] { return !view.state()->isLoading() && view.keyList()->model()->rowCount() == 1; }));
  EXPECT_EQ(view.keyList()->model()->index(0, 0).data().toString(), "in-second");
  EXPECT_TRUE(view.showsSelectPrompt());
  EXPECT_TRUE(picker->isEnabled());
  EXPECT_EQ(picker->currentText(), "DB 14");
}

TEST(KeyValueChipLayout, ColumnsFollowTheWidth) {
  EXPECT_EQ(KeyValueFlowChips::columnsFitting(200), 2);
  EXPECT_EQ(KeyValueFlowChips::columnsFitting(160), 1);
  // The second column appears somewhere above 160 and no later than 172. A width of 40, as below,
  // still gives one column rather than none.
  EXPECT_EQ(KeyValueFlowChips::columnsFitting(172), 2);
  EXPECT_EQ(KeyValueFlowChips::columnsFitting(40), 1);
}

}  // namespace
}  // namespace orvel::testing
