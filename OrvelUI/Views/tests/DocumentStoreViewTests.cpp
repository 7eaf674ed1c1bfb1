// Collection tabs of a MongoDB and a Qdrant store, driven through the window against the
// drivers' protocol fixtures, with the application's write confirmation.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

#include "DataSourceWindowFixture.h"
#include "OrvelDriverMongo/tests/MongoFixture.h"
#include "OrvelDriverQdrant/tests/QdrantFixture.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Models/Assistant/AIPanelController.h"
#include "OrvelUI/Views/Administration/BackupManagerView.h"
#include "OrvelUI/Views/Assistant/AIPanelView.h"
#include "OrvelUI/Views/Administration/BackupSheet.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/DataSource/DataSourceStatusBar.h"
#include "OrvelUI/Views/DataSource/NewCollectionSheet.h"
#include "OrvelUI/Views/DataSource/MongoShellTabView.h"
#include "OrvelUI/Views/DataSource/MongoShellTextView.h"
#include <QKeyEvent>
#include "OrvelUI/Views/Editor/QueryResultErrorView.h"
#include "OrvelUI/Views/Shell/WindowSheets.h"
#include "OrvelUI/Views/Shell/WorkspaceToolbar.h"
#include "OrvelUI/Views/Shell/WorkspaceDetailArea.h"
#include "OrvelUI/Views/Commands/WorkspaceCommands.h"
#include <QMenuBar>

namespace orvel::testing {
namespace {

const OrvelDocument* field(const OrvelDocument& document, const std::string& key) { return document[key]; }

// A connected window over 60 people, ten more than a page holds. The server is a member, so it is
// up before SetUp runs and goes away only after TearDown has finished with the window.
class MongoCollectionTab : public DataSourceWindowTest {
 protected:
  void SetUp() override {
    DataSourceWindowTest::SetUp();
    // Seeded before connecting, so that the collection is already in the list the window reads and
    // openCollection finds it.
    server.seed("app", "people", 60);
    connectTo("mongodb", server.port(), "app");
  }
  // Looks up the active tab on each call, so a collection tab has to be open.
  std::shared_ptr<CollectionTabState> state() { return model->tabs().activeTab()->collection(); }
  // The ids named by the delete commands the fixture received, in order.
  std::vector<std::int64_t> deletedIDs() {
    // Walks each delete command down to its statements and takes the _id from their filters. The
    // server keeps the commands of the whole test, so later calls return the earlier ids as well.
    // Ids must be integers.
    std::vector<std::int64_t> ids;
    for (const auto& command : server.commandsNamed("delete"))
      for (const auto& statement : (*command["deletes"]).arrayValue())
        ids.push_back((*(*statement["q"])["_id"]).intValue());
    return ids;
  }
  test::MongoFixtureServer server;
};

TEST_F(MongoCollectionTab, BrowsesTheFirstPageAndRecordsItInHistory) {
  auto* tab = openCollection("people");
  ASSERT_TRUE(tab);
  // 50 of the 60 seeded documents; the rest stay out of the buffer, not just out of sight.
  EXPECT_EQ(state()->buffer->itemCount(), 50u);
  EXPECT_EQ(state()->buffer->columns(), (std::vector<std::string>{"_id", "n", "even"}));
  EXPECT_EQ(tab->grid()->model()->rowCount(), 50);
  EXPECT_EQ(tab->statusBar()->stateText(), "50 items");
  EXPECT_FALSE(tab->findChild<QAbstractButton*>("nextPageButton")->isVisible());  // one page for this store
  // The history entry may come later than the page itself, so it is waited for.
  ASSERT_TRUE(pumpUntil([&] { return !historyTexts().empty(); }));
  EXPECT_EQ(historyTexts().front(), "db.getCollection(\"people\").find({}).limit(50)");
}

// A document store greets with its own word: collections, in the empty area and in the
// Database menu's go-to item.
TEST_F(MongoCollectionTab, TheEmptyWindowAndTheMenuSpeakOfCollections) {
  // The greeting is shown only while no tab is open.
  ASSERT_TRUE(model->tabs().tabs().empty());
  auto* empty = qobject_cast<WorkspaceEmptyState*>(view->detailArea()->content());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->title(), "Select a collection");
  EXPECT_EQ(empty->description(), "Pick a collection from the sidebar");
  QMenuBar bar;
  auto* commands = new WorkspaceCommands(
      &bar, [this]() -> std::optional<WorkspaceMenuActions> { return view->menuActions(); }, {}, *defaults);
  commands->rebuild();
  // The item is looked up by its SQL wording even though it shows another one. The ampersands that
  // mark menu shortcuts are removed before comparing.
  EXPECT_EQ(commands->item(QString::fromUtf8("Go to Table\xE2\x80\xA6"))->text().remove(QLatin1Char('&')),
            QString::fromUtf8("Go to Collection\xE2\x80\xA6"));
}

// The New Collection sheet opens from the toolbar at its form's width, its title whole.
TEST_F(MongoCollectionTab, TheNewCollectionSheetIsWideEnoughForItsFormAndTitle) {
  auto* toolbarButton = view->findChild<QAbstractButton*>("toolbarNewCollection");
  ASSERT_TRUE(toolbarButton);
  QTest::mouseClick(toolbarButton, Qt::LeftButton);
  QWidget* sheet = nullptr;
  // The predicate also stores the sheet it finds. Waiting until it is visible matters, because the
  // widths checked next come from its layout.
  ASSERT_TRUE(pumpUntil([&] { return (sheet = view->sheets()->sheet(WindowSheet::newCollection)) && sheet->isVisible(); }));
  EXPECT_EQ(sheet->property("kind").toString(), "document");
  EXPECT_GE(sheet->width(), NewCollectionSheet::formWidth);
  EXPECT_GE(sheet->width(), titleBarWidth(sheet));
  auto* heading = sheet->findChild<QLabel*>("sheetTitle");
  ASSERT_TRUE(heading);
  // The text's full advance is the least width at which the heading is not cut off.
  EXPECT_GE(heading->width(), heading->fontMetrics().horizontalAdvance(heading->text()));
  // Escape must take the sheet out of the window's sheets, not merely hide it.
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_TRUE(pumpUntil([&] { return !view->sheets()->sheet(WindowSheet::newCollection); }));
}

TEST_F(MongoCollectionTab, InsertsEditsAndDeletesThroughTheGrid) {
  auto* tab = openCollection("people");
  ASSERT_TRUE(tab);
  insertThroughSheet(tab, R"({"_id": 100, "name": "Ann"})");
  ASSERT_TRUE(finished(tab));
  auto inserts = server.commandsNamed("insert");
  ASSERT_EQ(inserts.size(), 1u);
  // Compares the whole document, so a field added on the way or an id turned into another type
  // would show.
  EXPECT_EQ((*inserts[0]["documents"]).arrayValue()[0],
            OrvelDocument::object({{"_id", OrvelDocument::fromInt(100)}, {"name", OrvelDocument::string("Ann")}}));
  EXPECT_FALSE(tab->writeError());
  // The new document sorts beyond the page shown: the strip says it went in.
  EXPECT_EQ(tab->statusBar()->writeConfirmation(), "Inserted 1 document");
  EXPECT_TRUE(tab->statusBar()->findChild<QLabel*>("writeConfirmationText")->isVisible());

  // Saving the viewer's text unchanged writes nothing; an edit sends only the patch.
  editThroughViewer(tab, 3, [](std::string text) { return text; });
  // Waiting comes before the check, as otherwise an update still on its way would be missed.
  ASSERT_TRUE(finished(tab));
  EXPECT_TRUE(server.commandsNamed("update").empty());
  // The six characters replaced are the key in quotes, the colon, a space and the digit 3. Row 3
  // holds the document with _id 3 and n 3, because ids count from 0 and the page is in their
  // order. The search depends on the viewer writing one space after the colon.
  editThroughViewer(tab, 3, [](std::string text) { return text.replace(text.find("\"n\": 3"), 6, "\"n\": 33"); });
  ASSERT_TRUE(finished(tab));
  auto updates = server.commandsNamed("update");
  ASSERT_EQ(updates.size(), 1u);
  const auto& statement = (*updates[0]["updates"]).arrayValue()[0];
  // The identity travels in the filter, as the integer it was, and not in the patch.
  EXPECT_EQ(*statement["q"], OrvelDocument::object({{"_id", OrvelDocument::fromInt(3)}}));
  // The patch holds the fields other than _id, so "even" goes along with its old value, false for
  // 3.
  EXPECT_EQ(*statement["u"],
            OrvelDocument::object({{"$set", OrvelDocument::object({{"even", OrvelDocument::fromBool(false)},
                                                                   {"n", OrvelDocument::fromInt(33)}})}}));
  EXPECT_EQ(tab->statusBar()->writeConfirmation(), "Updated 1 document");

  // One row, then several: every identity is read before the first delete.
  deleteThroughMenu(tab, {0});
  ASSERT_TRUE(finished(tab));
  // On the first page the row number and the id are the same.
  EXPECT_EQ(deletedIDs(), (std::vector<std::int64_t>{0}));
  // The page has been read again without document 0, so rows 1, 4 and 2 now hold ids 2, 5 and 3.
  // They are deleted from the bottom row up, rows 4, 2, 1, which gives 5, 3, 2 after the earlier
  // 0.
  deleteThroughMenu(tab, {1, 4, 2});
  ASSERT_TRUE(finished(tab));
  EXPECT_EQ(deletedIDs(), (std::vector<std::int64_t>{0, 5, 3, 2}));
  EXPECT_FALSE(tab->writeError());
  EXPECT_EQ(tab->statusBar()->writeConfirmation(), "Deleted 3 documents");
  // 60 seeded plus one inserted less four deleted leaves 57, enough to fill a page of 50 again.
  EXPECT_EQ(state()->buffer->itemCount(), 50u);
  EXPECT_EQ(*field(state()->buffer->items()[0], "_id"), OrvelDocument::fromInt(1));
}

TEST_F(MongoCollectionTab, DoubleClickingARowOpensItsDocument) {
  auto* tab = openCollection("people");
  ASSERT_TRUE(tab);
  auto* grid = tab->grid();
  auto cell = grid->model()->index(2, 1);
  // Scrolled into view first, because the click position is taken from where the cell lies in the
  // viewport.
  grid->scrollTo(cell);
  QPoint at = grid->visualRect(cell).center();
  // Mouse events go to the viewport, the child widget that receives them in a Qt item view. The
  // single click comes first, as it does in a real double click.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
  settle();
  auto* sheet = tab->sheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->isVisible());
  auto* editor = sheet->findChild<QPlainTextEdit*>("documentEditor");
  ASSERT_TRUE(editor);
  EXPECT_NE(editor->toPlainText().indexOf("\"n\": 2"), -1) << editor->toPlainText().toStdString();
}

// A restore into collections that still hold some of the backup's documents: the question
// says those are kept, and the outcome counts what each collection took in.
TEST_F(MongoCollectionTab, ARestoreSaysWhatHappensToExistingDocumentsAndCountsPerCollection) {
  server.seed("app", "logs", 2);
  // The collection list was read when SetUp connected, before "logs" was seeded, so it has to be
  // fetched again.
  model->connection().refreshCollections();
  ASSERT_TRUE(pumpUntil([&] { return model->connection().collections().size() == 2; }));
  view->toolbar()->backupButton()->click();
  settle();
  BackupManagerView* manager = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (manager = view->findChild<BackupManagerView*>()) && manager->isVisible(); }));
  manager->button("backupNew")->click();
  // The sheet opens once the catalogue has been read again.
  BackupSheet* sheet = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (sheet = manager->newBackupSheet()) != nullptr; }));
  // Both collections are offered, and the backup is created without touching that choice.
  EXPECT_EQ(sheet->list()->count(), 2);
  sheet->nameField()->setText("both");
  sheet->createButton()->click();
  // The sheet closing and the entry appearing in the list together mean the backup is complete
  // enough to restore from.
  ASSERT_TRUE(pumpUntil([&] { return manager->newBackupSheet() == nullptr && manager->list()->count() == 1; }));

  // The people are gone; the logs are still there.
  auto session = *model->connection().dataSourceSession();
  // Deletes go straight through the driver's connection, past the window and its confirmation. Ids
  // 0 to 59 are all the seeded people.
  for (int id = 0; id < 60; ++id)
    session.connection->write(DataSourceChangeSet::Delete{"people", OrvelDocument::fromInt(id)});
  manager->list()->setCurrentRow(0);
  QString asked;
  // Stands in for the question dialog: it records the wording and agrees, so no alert has to be
  // answered.
  manager->confirm = [&](const QString& question, const QString&) {
    asked = question;
    return true;
  };
  manager->button("backupRestore")->click();
  // Restoring gets a limit of its own, 20 seconds.
  ASSERT_TRUE(pumpUntil([&] { return !manager->isRestoring(); }, std::chrono::seconds(20)));
  EXPECT_FALSE(asked.contains("overwritten")) << asked.toStdString();
  EXPECT_TRUE(asked.contains("kept as it is and counted as refused")) << asked.toStdString();
  const auto status = manager->statusLabel()->text().toStdString();
  // The total counts what went in, not what the backup holds: 60 people and none of the logs,
  // whose two documents are still there and are refused.
  EXPECT_TRUE(status.starts_with("Restored 60 document(s): ")) << status;
  EXPECT_NE(status.find("60 into \"people\""), std::string::npos) << status;
  EXPECT_NE(status.find("0 into \"logs\" (2 refused)"), std::string::npos) << status;
  // The per-collection counts take the place of a summary that only says how many collections
  // there were.
  EXPECT_EQ(status.find("across"), std::string::npos) << status;
  EXPECT_NE(status.find("2 refused: "), std::string::npos) << status;
}

TEST_F(MongoCollectionTab, DangerousWritesAskAndDecliningSendsNothing) {
  struct Case {
    DataSourceChangeSet change;
    const char* headline;
    bool typed;
    const char* command;
  };
  // The first two have an empty filter, which matches the entire collection; the third removes the
  // collection itself and asks for its name to be typed.
  const Case cases[] = {
      {DataSourceChangeSet::DeleteByFilter{"people", OrvelDocument::object({}), true},
       "This deletes every document/point in the collection \xE2\x80\x94 there is no filter.", false, "delete"},
      {DataSourceChangeSet::UpdateByFilter{
           "people", OrvelDocument::object({}),
           OrvelDocument::object({{"$set", OrvelDocument::object({{"x", OrvelDocument::fromInt(1)}})}}), true},
       "This updates every document in the collection \xE2\x80\x94 there is no filter.", false, "update"},
      {DataSourceChangeSet::DropCollection{"people"}, "This permanently removes the collection and all its documents.",
       true, "drop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    QString headline;
    QString details;
    // Two kinds of alert can come up. The changes by filter ask in a plain message box, while the
    // drop uses an alert with a name field, whose texts are found among its labels by how they
    // begin.
    whenModal([&](QWidget* alert) {
      if (auto* box = qobject_cast<QMessageBox*>(alert)) {
        headline = box->text();
        details = box->informativeText();
      } else {
        for (auto* label : alert->findChildren<QLabel*>()) {
          if (label->text().startsWith("This")) headline = label->text();
          if (label->text().startsWith(QString::fromUtf8("Type \xE2\x80\x9C"))) details = label->text();
        }
        // A wrong name first: the alert comes back.
        alert->findChild<QLineEdit*>("objectName")->setText("People");
        button(alert, "Run Statement")->click();
        // The first arming is used up by now, so the alert that returns needs its own answer.
        whenModal([](QWidget* again) { button(again, "Cancel")->click(); });
        return;
      }
      button(alert, "Cancel")->click();
    });
    // Empty until the callback runs, which tells a question still waiting from one that was
    // declined.
    std::optional<DataSourceWriteOutcome> outcome;
    model->dataSources().applyDataSourceWriteOutcome(c.change, [&](DataSourceWriteOutcome o) { outcome = o; });
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->kind, DataSourceWriteOutcome::Kind::cancelled);
    EXPECT_EQ(headline.toStdString(), c.headline);
    // The question has to quote the statement in shell form, so the user sees what would run.
    EXPECT_TRUE(details.contains("db.people.")) << details.toStdString();
    // The server has to have received no such command at all; a cancelled outcome alone would not
    // prove that.
    EXPECT_TRUE(server.commandsNamed(c.command).empty());
  }
  // Typing the name exactly drops the collection.
  whenModal([](QWidget* alert) {
    alert->findChild<QLineEdit*>("objectName")->setText("people");
    button(alert, "Run Statement")->click();
  });
  std::optional<DataSourceWriteOutcome> outcome;
  model->dataSources().applyDataSourceWriteOutcome(DataSourceChangeSet::DropCollection{"people"},
                                     [&](DataSourceWriteOutcome o) { outcome = o; });
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->kind, DataSourceWriteOutcome::Kind::succeeded);
  // One in the whole test: the drop declined in the loop above added none.
  EXPECT_EQ(server.commandsNamed("drop").size(), 1u);
}

TEST_F(MongoCollectionTab, ChangesWithoutAnIdentityAreRefusedNotWidened) {
  // A null or an empty object picks out no single document. A change carrying one has to fail,
  // because sending it with a looser filter could reach documents nobody chose.
  for (const auto& id : {OrvelDocument::null(), OrvelDocument::string(""), OrvelDocument::object({})}) {
    for (bool isDelete : {true, false}) {
      std::optional<DataSourceWriteOutcome> outcome;
      DataSourceChangeSet change = isDelete
                                       ? DataSourceChangeSet(DataSourceChangeSet::Delete{"people", id})
                                       : DataSourceChangeSet(DataSourceChangeSet::Update{
                                             "people", id, OrvelDocument::object({{"n", OrvelDocument::fromInt(1)}})});
      // No answer is armed here: the refusal must come without a question, as an alert would leave
      // the outcome empty and fail the wait.
      model->dataSources().applyDataSourceWriteOutcome(change, [&](DataSourceWriteOutcome o) { outcome = o; });
      ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
      EXPECT_EQ(outcome->kind, DataSourceWriteOutcome::Kind::failed);
      EXPECT_NE(outcome->message.find("no identity"), std::string::npos);
    }
  }
  EXPECT_TRUE(server.commandsNamed("delete").empty());
  EXPECT_TRUE(server.commandsNamed("update").empty());
}

// A production document store: the assistant's consent card carries no production
// sentence, which speaks of SQL connections.
class MongoProductionWindow : public DataSourceWindowTest {
 protected:
  // Only the server is set up here. The test connects by itself, marked production, after the
  // assistant's panel has been installed.
  test::MongoFixtureServer server;
};

TEST_F(MongoProductionWindow, TheAssistantsConsentCardHasNoProductionSentence) {
  auto controller =
      AIPanelController::make({[] { return std::string(); }, [] {}}, "http://127.0.0.1:9/", model->store());
  view->installAIPanel(controller);
  settle();
  server.seed("app", "people", 3);
  connectTo("mongodb", server.port(), "app", /*production=*/true);
  // The controller learns of the new session through the event loop, possibly after connectTo has
  // returned.
  ASSERT_TRUE(pumpUntil([&] { return controller->dataSourceSession().has_value(); }));
  QTest::mouseClick(view->toolbar()->aiButton(), Qt::LeftButton);
  auto* panel = qobject_cast<AIPanelView*>(view->aiPanel());
  ASSERT_TRUE(panel);
  auto* card = panel->findChild<QWidget*>("aiConsentCard");
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }));
  QStringList shown;
  for (auto* label : card->findChildren<QLabel*>())
    if (label->isVisible()) shown << label->text();
  EXPECT_FALSE(shown.join(' ').contains("production")) << shown.join(" | ").toStdString();
  // The window goes first, then background work is drained while the controller still exists. The
  // zero timeout makes each call a mere look, so that the event loop keeps turning between them.
  view.reset();
  pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, kPatience);
}

class QdrantCollectionTab : public DataSourceWindowTest {
 protected:
  void SetUp() override {
    DataSourceWindowTest::SetUp();
    connectTo("qdrant", fixture.port());
  }
  // Three collections for three purposes. "points" generates 1200 points, more than one page;
  // "broken" exists, but reading it returns status 500; "books" has an ordinary payload, one with
  // its own "id" and a nested author, and a point with no payload. The extra braces are needed:
  // nlohmann::json reads a list made up only of pairs led by a string as an object, and another
  // level around it makes an array.
  QdrantFixture fixture{nlohmann::json{
      {"collections",
       {{"points", {{"vectors", {{"size", 3}, {"distance", "Cosine"}}}, {"generate", 1200}}},
        {"broken", {{"vectors", {{"size", 3}, {"distance", "Cosine"}}}}},
        {"books",
         {{"vectors", {{"size", 2}, {"distance", "Dot"}}},
          {"points",
           {{{"id", 1}, {"vector", {1, 0}}, {"payload", {{"title", "Dune"}, {"year", 1965}}}},
            {{"id", 2},
             {"vector", {0, 2}},
             {"payload", {{"title", "Emma"}, {"id", "ext-2"}, {"author", {{"last", "Austen"}}}}}},
            {{"id", 3}, {"vector", {0, 1}}}}}}}}},
      {"overrides",
       {{{"method", "POST"}, {"path", "/collections/broken/points/scroll"}, {"status", 500},
         {"body", {{"status", {{"error", "scroll exploded"}}}}}}}}}};
};

TEST_F(QdrantCollectionTab, TheNewCollectionSheetChecksAndCreatesWithSizeAndDistance) {
  auto* toolbarButton = view->findChild<QAbstractButton*>("toolbarNewCollection");
  ASSERT_TRUE(toolbarButton);
  toolbarButton->click();
  settle();
  auto* sheet = view->sheets()->sheet(WindowSheet::newCollection);
  ASSERT_TRUE(sheet);
  auto* name = sheet->findChild<QLineEdit*>("newCollectionName");
  auto* size = sheet->findChild<QLineEdit*>("newCollectionVectorSize");
  auto* distance = sheet->findChild<QComboBox*>("newCollectionDistance");
  ASSERT_TRUE(name && size && distance);
  auto* create = sheet->findChild<QAbstractButton*>("newCollectionCreate");
  auto* error = sheet->findChild<QLabel*>("newCollectionError");
  // Each pair has one flaw, for instance "points", which already exists, or 3.5, which is not a
  // whole number.
  const std::pair<const char*, const char*> refused[] = {
      {"", "384"}, {"points", "384"}, {"vecs", "0"}, {"vecs", "3.5"}};
  for (const auto& [typedName, typedSize] : refused) {
    name->setText(typedName);
    size->setText(typedSize);
    create->click();
    // Lets the sheet react before its error label is read.
    settle();
    EXPECT_FALSE(error->text().isEmpty()) << typedName << " " << typedSize;
  }
  // The refusals happen in the sheet, before anything is sent.
  EXPECT_TRUE(fixture.requests("PUT", "vecs").empty());
  // The spaces around the name are trimmed and "+4" is read as 4, as the request below shows.
  name->setText(" vecs ");
  size->setText("+4");
  distance->setCurrentText("Dot");
  create->click();
  // The sheet closes by itself once the collection is made; a refused entry keeps it open.
  ASSERT_TRUE(pumpUntil([&] { return !view->sheets()->sheet(WindowSheet::newCollection); }));
  auto created = fixture.requests("PUT", "vecs");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["body"]["vectors"], (nlohmann::json{{"size", 4}, {"distance", "Dot"}}));
  // The new name must also reach the model's list, not only the server.
  EXPECT_TRUE(std::any_of(model->connection().collections().begin(), model->connection().collections().end(),
                          [](const CollectionRef& ref) { return ref.name == "vecs"; }));
}

TEST_F(QdrantCollectionTab, AFailedReadShowsTheErrorInPlaceOfTheGrid) {
  // openCollection returns this tab although its read failed, since a failed run is a finished
  // one.
  auto* tab = openCollection("broken");
  ASSERT_TRUE(tab);
  auto* error = tab->findChild<QueryErrorView*>("collectionError");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->isVisible());
  EXPECT_NE(error->message().find("scroll exploded"), std::string::npos) << error->message();
  // The status bar, the error view and the history entry all carry the same message.
  EXPECT_EQ(tab->statusBar()->stateText().toStdString(), error->message());
  EXPECT_FALSE(tab->grid()->isVisible());
  ASSERT_TRUE(pumpUntil([&] { return !historyTexts().empty(); }));
  // A limit of one returns just the latest entry.
  auto entry = model->store()->history(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1).front();
  EXPECT_EQ(entry.status, "failed");
  EXPECT_EQ(entry.errorMessage, error->message());
  tab->findChild<QAbstractButton*>("reloadButton")->click();
  EXPECT_TRUE(finished(tab));
  // One request for opening and one for the reload: a failed read is not repeated unasked.
  EXPECT_EQ(fixture.requests("POST", "scroll").size(), 2u);
}

TEST_F(QdrantCollectionTab, BrowsesPagesAndWritesPoints) {
  auto* tab = openCollection("points");
  ASSERT_TRUE(tab);
  auto state = model->tabs().activeTab()->collection();
  // 1000 of the 1200 generated points, so a second page of 200 remains.
  EXPECT_EQ(state->buffer->itemCount(), 1000u);
  auto* next = tab->findChild<QAbstractButton*>("nextPageButton");
  ASSERT_TRUE(next->isVisible());
  ASSERT_TRUE(next->isEnabled());
  next->click();
  ASSERT_TRUE(finished(tab));
  EXPECT_EQ(state->buffer->itemCount(), 200u);
  // Ids count from 1, so the second page begins right after 1000.
  EXPECT_EQ(*state->buffer->items()[0]["id"], OrvelDocument::fromInt(1001));
  // The second page is the last one; the button stays on show but cannot be pressed.
  EXPECT_FALSE(next->isEnabled());
  ASSERT_TRUE(pumpUntil([&] { return !historyTexts().empty(); }));
  // The last element is the oldest entry, the request for the first page, which names only the
  // collection.
  EXPECT_EQ(historyTexts().back(), "{\n  \"collection\" : \"points\"\n}");

  // The rest of the test works on the first page again, where rows 0 and 2 hold ids 1 and 3.
  tab->reload();
  ASSERT_TRUE(finished(tab));
  insertThroughSheet(tab, R"({"id": 5000, "vector": [1, 0, 0], "payload": {"tag": "new"}})");
  ASSERT_TRUE(finished(tab));
  EXPECT_FALSE(tab->writeError()) << *tab->writeError();
  ASSERT_EQ(fixture.requests("PUT", "points").size(), 1u);
  // Looks at the request itself, because 5000 lies beyond the page on show.
  EXPECT_EQ(fixture.requests("PUT", "points")[0]["body"]["points"][0]["id"], 5000);

  deleteThroughMenu(tab, {0, 2});
  ASSERT_TRUE(finished(tab));
  auto deletes = fixture.requests("POST", "delete");
  // One request for each point, from the bottom row up: row 2 with id 3 goes first, then row 0
  // with id 1.
  ASSERT_EQ(deletes.size(), 2u);
  EXPECT_EQ(deletes[0]["body"]["points"], nlohmann::json::array({3}));
  EXPECT_EQ(deletes[1]["body"]["points"], nlohmann::json::array({1}));
  // With 1 and 3 gone, the page read after the deletes begins at 2.
  EXPECT_EQ(*state->buffer->items()[0]["id"], OrvelDocument::fromInt(2));
}

// A point's payload shows field by field, as a document store's documents do: the point's
// id stays the first column, a payload field named like a column of the point is told
// apart, and a point without a payload shows NULL in every payload column.
TEST_F(QdrantCollectionTab, ThePayloadFieldsAreColumnsOfTheGrid) {
  auto* tab = openCollection("books");
  ASSERT_TRUE(tab);
  QAbstractItemModel* browse = tab->grid()->model();
  ASSERT_EQ(browse->rowCount(), 3);
  auto columns = headers(browse);
  ASSERT_FALSE(columns.empty());
  EXPECT_EQ(columns.front(), "id");
  // The payload as a whole gets no column, since its fields have taken its place.
  EXPECT_EQ(std::count(columns.begin(), columns.end(), "payload"), 0);
  // The second book's payload has an "id" of its own, which must not add a second column of that
  // title.
  EXPECT_EQ(std::count(columns.begin(), columns.end(), "id"), 1);
  struct Case {
    int row;
    const char* column;
    const char* text;
  };
  // Row 1 shows the clash resolved: "id" is the point's 2 and "payload.id" the payload's "ext-2".
  // Row 2 has no payload, and the other rows read NULL wherever their own lacks the field.
  const Case cases[] = {{0, "id", "1"},     {0, "title", "Dune"},        {0, "year", "1965"},
                        {0, "author", "NULL"}, {0, "payload.id", "NULL"}, {1, "id", "2"},
                        {1, "title", "Emma"},  {1, "payload.id", "ext-2"}, {1, "year", "NULL"},
                        {2, "id", "3"},     {2, "title", "NULL"},        {2, "payload.id", "NULL"}};
  for (const auto& c : cases) EXPECT_EQ(cell(browse, c.row, c.column), c.text) << c.row << " " << c.column;
  // A nested object inside the payload is not split up further; its cell shows the object's
  // summary.
  EXPECT_NE(cell(browse, 1, "author").find("{"), std::string::npos) << cell(browse, 1, "author");
}

}  // namespace
}  // namespace orvel::testing

namespace orvel::testing {
namespace {

// A window on ten people for tests that type shell scripts. runInNewTab starts a script and ran
// waits for its end; both go by the active tab, so results are read before another tab is opened.
class MongoShellTab : public DataSourceWindowTest {
 protected:
  void SetUp() override {
    DataSourceWindowTest::SetUp();
    server.seed("app", "people", 10);
    connectTo("mongodb", server.port(), "app");
  }
  // A new query tab, as the toolbar opens it, with `script` typed and run with Ctrl+Shift+Return.
  MongoShellTabView* runInNewTab(const std::string& script) {
    model->tabs().newQueryTab();
    settle();
    MongoShellTabView* shell = nullptr;
    // Shell tabs from earlier calls still exist in the window; the new one is told by being
    // visible.
    for (auto* candidate : view->findChildren<MongoShellTabView*>())
      if (candidate->isVisible()) shell = candidate;
    if (!shell) {
      ADD_FAILURE() << "no shell tab";
      return nullptr;
    }
    shell->editor()->setPlainText(QString::fromStdString(script));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    // Delivered before the call returns. The run has to begin within it, because ran would
    // otherwise find an idle tab and report the end at once.
    QApplication::sendEvent(shell->editor(), &press);
    return shell;
  }
  std::shared_ptr<MongoShellTabState> state() { return model->tabs().activeTab()->mongoShell(); }
  bool ran() {
    // The state is fetched anew on every turn, so the wait follows whichever tab is active.
    bool ended = pumpUntil([&] { return !state()->isRunning; });
    settle();
    return ended;
  }
  test::MongoFixtureServer server;
};

TEST_F(MongoShellTab, RunsReadsAndWritesStatementByStatement) {
  // The comments are part of the test: the first holds an apostrophe and a semicolon that must
  // neither open a string nor end a statement, and the second stands in front of one.
  auto* shell = runInNewTab(
      "db.people.find({n: {$lt: 3}}); // the first three; don't stop\n"
      "/* then one more */ db.people.insertOne({_id: 100, name: \"Ann\"});\n"
      "db.people.countDocuments({})");
  ASSERT_TRUE(shell);
  ASSERT_TRUE(ran());
  // The reference outlives the pointer returned by state, because the tab holds the same state.
  const auto& results = state()->results;
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(shell->resultButtons().size(), 3u);
  EXPECT_EQ(shell->resultButtons()[0]->text(), "Result 1");
  // The people with n 0, 1 and 2.
  EXPECT_EQ(results[0].buffer->itemCount(), 3u);
  ASSERT_EQ(results[1].buffer->itemCount(), 1u);
  // A write has no documents to show, so its outcome becomes a small document in a result of its
  // own.
  EXPECT_EQ(results[1].buffer->items()[0], OrvelDocument::object({{"acknowledged", OrvelDocument::fromBool(true)},
                                                                  {"count", OrvelDocument::fromInt(1)}}));
  ASSERT_EQ(results[2].buffer->itemCount(), 1u);
  // Ten seeded and one inserted, which also shows that the count ran after the insert.
  EXPECT_EQ(*results[2].buffer->items()[0]["count"], OrvelDocument::fromInt(11));
  EXPECT_EQ(server.commandsNamed("insert").size(), 1u);
  // The last result is on show; a click shows another.
  EXPECT_EQ(shell->statusBar()->stateText(), "1 item");
  shell->resultButtons()[0]->click();
  settle();
  EXPECT_EQ(shell->grid()->model()->rowCount(), 3);
  // Each statement is in the history, with the session's profile.
  auto history = model->store()->history(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10);
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].profileID, model->connection().dataSourceSession()->profileID);
}

TEST_F(MongoShellTab, ADeclinedDangerousWriteSendsNothingAndStopsTheScript) {
  bool asked = false;
  whenModal([&](QWidget* alert) {
    asked = true;
    button(alert, "Cancel")->click();
  });
  // The delete has an empty filter, which is why it asks even though this connection is not marked
  // production.
  auto* shell = runInNewTab("db.people.deleteMany({});\ndb.people.find({})");
  ASSERT_TRUE(shell);
  ASSERT_TRUE(ran());
  EXPECT_TRUE(asked);
  EXPECT_TRUE(server.commandsNamed("delete").empty());
  ASSERT_EQ(state()->results.size(), 1u);  // the read after it did not run
  // The refusal is a result too: none of the one write was carried out.
  EXPECT_EQ(state()->results[0].buffer->items()[0],
            OrvelDocument::object({{"acknowledged", OrvelDocument::fromBool(false)},
                                   {"cancelled", OrvelDocument::fromBool(true)},
                                   {"count", OrvelDocument::fromInt(0)},
                                   {"total", OrvelDocument::fromInt(1)}}));
}

// On a connection marked production every write asks first, even one with a filter; the
// user says no and nothing reaches the server. The same filtered write runs unasked off
// production.
TEST_F(MongoShellTab, OnProductionEveryWriteAsksFirst) {
  // Replaces the connection opened in SetUp with one marked production, on the same server.
  connectTo("mongodb", server.port(), "app", true);
  ASSERT_TRUE(model->connection().dataSourceSession()->isProduction);
  int asked = 0;
  for (const char* script : {"db.people.deleteMany({n: {$gte: 0}})",
                             "db.people.updateMany({n: {$gte: 0}}, {$set: {x: 1}})",
                             "db.people.insertOne({_id: 99})"}) {
    SCOPED_TRACE(script);
    // Armed again for each script, since one arming answers one alert.
    whenModal([&](QWidget* alert) {
      ++asked;
      button(alert, "Cancel")->click();
    });
    ASSERT_TRUE(runInNewTab(script));
    ASSERT_TRUE(ran());
  }
  // One question for each script; the counts below cover all three, as the server keeps every
  // command.
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(server.commandsNamed("delete").empty());
  EXPECT_TRUE(server.commandsNamed("update").empty());
  EXPECT_TRUE(server.commandsNamed("insert").empty());

  connectTo("mongodb", server.port(), "app");
  // No answer is armed for this one. Were a question to come up, it would hold the run and ran
  // would fail.
  ASSERT_TRUE(runInNewTab("db.people.deleteMany({n: {$gte: 0}})"));
  ASSERT_TRUE(ran());
  EXPECT_EQ(server.commandsNamed("delete").size(), 1u);
}

// On production a write of several parts asks once for the whole write, before any part
// is sent: a refusal leaves the store as it was, a consent sends every part.
TEST_F(MongoShellTab, OnProductionAWriteOfSeveralPartsAsksOnceBeforeAnyIsSent) {
  connectTo("mongodb", server.port(), "app", true);
  ASSERT_TRUE(model->connection().dataSourceSession()->isProduction);
  const char* script = "db.people.insertMany([{_id: 201}, {_id: 202}, {_id: 203}])";
  // The refusal has to come first: the server's list of commands grows through the test, so zero
  // can only be checked before the consent.
  for (const char* answer : {"Cancel", "Run Statement"}) {
    SCOPED_TRACE(answer);
    // One answer: a second question would hold the run, which then never ends.
    int asked = 0;
    whenModal([&asked, answer](QWidget* alert) {
      ++asked;
      button(alert, answer)->click();
    });
    ASSERT_TRUE(runInNewTab(script));
    ASSERT_TRUE(ran());
    EXPECT_EQ(asked, 1);
    // Three documents go out as three insert commands, so a consent must cover them all.
    EXPECT_EQ(server.commandsNamed("insert").size(), std::string(answer) == "Cancel" ? 0u : 3u);
  }
}

TEST_F(MongoShellTab, AScriptThatDoesNotParseRunsNothing) {
  // The first statement is valid by itself. It must still not run, which shows that the whole
  // script is parsed before anything is sent.
  auto* shell = runInNewTab("db.people.insertOne({_id: 1});\ndb.people.find({)");
  ASSERT_TRUE(shell);
  ASSERT_TRUE(ran());
  ASSERT_EQ(state()->results.size(), 1u);
  // The single result stands for the script as a whole, not for the statement that failed.
  EXPECT_EQ(state()->results[0].script, "db.people.insertOne({_id: 1});\ndb.people.find({)");
  EXPECT_EQ(state()->results[0].buffer->state().kind, DataSourceResultBuffer::State::Kind::failed);
  EXPECT_TRUE(shell->findChild<QueryErrorView*>("scriptResultError"));
  EXPECT_TRUE(server.commandsNamed("insert").empty());
}

TEST_F(MongoShellTab, OnlyAReadOnlyScriptRunsByItselfWhenItsTabOpens) {
  struct Case {
    const char* script;
    bool runs;
  };
  // One write is enough to hold back the whole script, the reads before it included. An aggregate
  // counts as a write when a stage stores its output, with $out or $merge, and as a read
  // otherwise.
  const Case cases[] = {
      {"db.people.find({})", true},
      {"db.people.find({}); db.people.countDocuments({})", true},
      {"db.people.find({}); db.people.insertOne({_id: 50})", false},
      {"db.people.drop()", false},
      {"db.people.aggregate([{$match: {}}, {$out: \"people\"}])", false},
      {"db.people.aggregate([{$merge: {into: \"copy\"}}])", false},
      {"db.people.aggregate([{$match: {even: true}}])", true},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Opens the tab with its script already in it; no key is pressed, so any result comes from the
    // tab running by itself.
    model->tabs().newMongoShellTab(c.script, std::nullopt);
    settle();
    // For a script that is held back this returns at once, since nothing has started.
    pumpUntil([&] { return !state()->isRunning; });
    EXPECT_EQ(!state()->results.empty(), c.runs);
  }
  EXPECT_TRUE(server.commandsNamed("insert").empty());
  EXPECT_TRUE(server.commandsNamed("drop").empty());
  EXPECT_EQ(server.commandsNamed("aggregate").size(), 2u);  // the countDocuments and the reading pipeline
}

// A pipeline that stores its result is a write: Run asks first, and a refusal sends nothing.
TEST_F(MongoShellTab, AnAggregateThatStoresItsResultAsksBeforeItRuns) {
  // The connection is not marked production, so the question can only come from the pipeline's
  // storing stage.
  for (const char* script : {"db.people.aggregate([{$out: \"people\"}])", "db.people.aggregate([{$merge: \"copy\"}])"}) {
    SCOPED_TRACE(script);
    bool asked = false;
    whenModal([&](QWidget* alert) {
      asked = true;
      button(alert, "Cancel")->click();
    });
    auto* shell = runInNewTab(script);
    ASSERT_TRUE(shell);
    ASSERT_TRUE(ran());
    EXPECT_TRUE(asked);
  }
  // Both refusals together: the pipeline is not sent even for its reading part.
  EXPECT_TRUE(server.commandsNamed("aggregate").empty());
}

}  // namespace
}  // namespace orvel::testing
