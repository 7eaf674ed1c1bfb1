// Questions typed into the window's command palette reach the assistant, against the
// agent-service fixture: consent asked first without a connection, a command the assistant
// runs, a destroying command that waits for the user's confirmation, and a question left
// in flight by a closed palette. Also the composer's mention palette over a real SQLite
// profile, and a document-store write shown on the approval card with the commands it
// sends, and a second proposal that replaces the first in the shell tab.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include "../../../OrvelAI/tests/AgentServiceFixture.h"
#include "../../../OrvelAI/tests/ToolTestSupport.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Views/Assistant/AIComposerView.h"
#include "OrvelUI/Views/Assistant/AIPanelView.h"
#include "OrvelUI/Views/Assistant/ComposerSuggestionsView.h"
#include "OrvelUI/Views/Assistant/MessageVersionBar.h"
#include "OrvelUI/Views/Assistant/PaletteQuestionRouting.h"
#include "OrvelUI/Views/Commands/CommandPaletteView.h"
#include "OrvelUI/Views/DataSource/MongoShellTabView.h"
#include "OrvelUI/Views/DataSource/MongoShellTextView.h"
#include "OrvelUI/Views/Shell/WindowSheets.h"
#include "DataSourceWindowFixture.h"
#include "OrvelDriverMongo/tests/MongoFixture.h"
#include "WindowShellFixture.h"

namespace orvel::testing {
namespace {

using nlohmann::json;

// Frames one server-sent event. The blank line at the end closes the frame, and dump() without an
// indent writes the JSON on one line, so a single data field holds it whatever the strings
// contain.
std::string event(const std::string& name, const json& data) { return "event: " + name + "\ndata: " + data.dump() + "\n\n"; }

// Only the call id, the tool name and the arguments vary. Risk and approval read "read" and "auto"
// even for the calls that lead to a delete below, so the approval card and the confirmation these
// tests wait for do not come from this envelope asking for them.
std::string toolCall(const std::string& id, const std::string& tool, const json& args) {
  return event("tool.call", {{"call_id", id},
                             {"dispatch_nonce", std::string(32, 'A')},
                             {"name", tool},
                             {"args", args},
                             {"registry_version", "r1"},
                             {"tool_version", "1.0.0"},
                             {"schema_version", "s1"},
                             {"risk", "read"},
                             {"approval", "auto"},
                             {"capability_set_digest", "digest"},
                             {"thread_id", "{{thread_id}}"}});
}
// The call id is derived from the action, so "insights" gives "c-insights". Two calls of the same
// action in one fixture would share an id.
std::string actionCall(const std::string& action) { return toolCall("c-" + action, "perform_ui_action", {{"action", action}}); }

// Takes the events by value because it appends the closing message.complete itself; callers list
// only what comes before it.
json reply(std::vector<std::string> events) {
  events.push_back("event: message.complete\ndata: {}\n\n");
  return sseReply(events, {{"X-DizuvAD-Capability-Mode", "legacy"}});
}
// One entry in `replies` is one streamed answer. Tests that ask two questions list two, the first
// for the first question.
json messages(std::vector<json> replies) {
  return json{{"method", "POST"}, {"path_suffix", "/messages"}, {"replies", std::move(replies)}};
}
// Lists a single acknowledgement, also for the tests that post two results.
json toolResults() {
  return json{{"method", "POST"},
              {"path_suffix", "/tool-results"},
              {"replies", {jsonReply(200, {{"delivered", true}, {"receipt_id", "r"}, {"duplicate", false}})}}};
}

// Picks out the posted tool results by the end of the path, so whatever precedes "/tool-results"
// does not matter. The list grows over the whole test: after a denied and then an approved call it
// has two entries, which is why later waits compare its size rather than test for non-empty.
std::vector<std::string> toolStatuses(const AgentServiceFixture& fixture) {
  std::vector<std::string> statuses;
  for (const auto& request : fixture.requests())
    if (request["path"].get<std::string>().ends_with("/tool-results")) statuses.push_back(request["json"]["status"]);
  return statuses;
}

// Counts by path suffix alone and does not look at the request method.
std::size_t posts(const AgentServiceFixture& fixture, const std::string& suffix) {
  std::size_t count = 0;
  for (const auto& request : fixture.requests())
    if (request["path"].get<std::string>().ends_with(suffix)) ++count;
  return count;
}

class PaletteQuestionWindow : public WindowShellTest {
 protected:
  // The view goes before the controller it was given, and both go before the base fixture is taken
  // down. Pumping the event loop, instead of blocking, lets detached work that needs the main
  // thread finish. The result is ignored, so teardown goes on after 30 seconds at the latest.
  void TearDown() override {
    view.reset();
    controller.reset();
    pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, std::chrono::seconds(30));
    WindowShellTest::TearDown();
  }
  // The panel is installed before show(), because the view does its start-up work at its first
  // appearance.
  void install(const std::string& baseURL) {
    controller = AIPanelController::make({[] { return std::string("token-1"); }, [] {}}, baseURL, model->store());
    view->installAIPanel(controller);
    view->show();
    settle();
  }
  // Goes through the menu action as a user would. The sheet appears only with the redraw that
  // follows the state change, so settle() has to come before the lookup. Gives null when the sheet
  // on show is not a command palette.
  CommandPaletteView* openPalette() {
    view->menuActions().commandPalette();
    settle();
    return qobject_cast<CommandPaletteView*>(view->sheets()->sheet(WindowSheet::commandPalette));
  }
  QLineEdit* search(CommandPaletteView* palette) { return palette->findChild<QLineEdit*>("paletteSearch"); }
  // Reads the label without a check, so the palette must still be alive. Waits that use this are
  // for outcomes that leave the palette open.
  QString paletteText(CommandPaletteView* palette) {
    return palette->findChild<QLabel*>("paletteEmptyText")->text();
  }
  // The alert appears some turns of the event loop after the key press, so it is polled for. Null
  // means it did not appear in time, and callers assert on that before using it.
  QMessageBox* alert(const char* name) {
    QMessageBox* found = nullptr;
    pumpUntil([&] { return (found = shown<QMessageBox>(name)) != nullptr; });
    return found;
  }
  // Gives nullopt both when no tab is active and when the active tab is not a tool. A check that
  // the result differs from insights therefore also holds in a window without tabs.
  std::optional<WorkspaceToolKind> activeTool() {
    auto tab = model->tabs().activeTab();
    if (!tab || !tab->tool()) return std::nullopt;
    return *tab->tool();
  }

  std::shared_ptr<AIPanelController> controller;
};

TEST_F(PaletteQuestionWindow, WithoutAConnectionTheQuestionWaitsForConsentAndTheAssistantRunsACommand) {
  AgentServiceFixture fixture({messages({reply({actionCall("insights"), event("message.delta", {{"text", "Opened."}})})}),
                               toolResults()});
  install(fixture.baseURL());
  auto* palette = openPalette();
  ASSERT_TRUE(palette);
  QTest::keyClicks(search(palette), "what needs attention");
  QTest::keyClick(search(palette), Qt::Key_Return);
  auto* consent = alert("paletteConsentAlert");
  ASSERT_TRUE(consent);
  EXPECT_TRUE(consent->informativeText().contains("slowest recorded statements"));
  QTest::keyClick(consent, Qt::Key_Escape);  // refused: nothing goes out
  // The message in the palette marks the end of the refusal. Checking the requests earlier could
  // pass merely because nothing had been sent yet.
  ASSERT_TRUE(pumpUntil([&] { return paletteText(palette) == "The question was not sent."; }));
  EXPECT_TRUE(fixture.requests().empty());
  EXPECT_FALSE(defaults->boolValue(paletteConsentKey, false));

  // The question is still in the search field, so Return alone asks it again. The refusal stored
  // no consent, hence the alert comes a second time.
  QTest::keyClick(search(palette), Qt::Key_Return);
  consent = alert("paletteConsentAlert");
  ASSERT_TRUE(consent);
  consent->findChild<QAbstractButton*>("paletteConsentAlertAccept")->click();
  // Here the palette closes by itself once the command has run, so its closing is the signal to
  // wait for. The longer limit covers the round trip to the service.
  ASSERT_TRUE(pumpUntil([&] { return !view->state().showCommandPalette(); }, std::chrono::seconds(60)));
  settle();
  EXPECT_EQ(activeTool(), WorkspaceToolKind::insights);
  EXPECT_TRUE(defaults->boolValue(paletteConsentKey, false));
  // Comparing the whole list also proves that the call was answered exactly once.
  EXPECT_EQ(toolStatuses(fixture), std::vector<std::string>{"ok"});
}

TEST_F(PaletteQuestionWindow, ADisconnectAskedOfTheAssistantWaitsForTheUser) {
  AgentServiceFixture fixture({messages({reply({actionCall("disconnect"), event("message.delta", {{"text", "Kept it open."}})})}),
                               toolResults()});
  install(fixture.baseURL());
  // There has to be an open session, or the checks that it survives would mean nothing.
  openDatabase(makeDatabase("shop.sqlite", "CREATE TABLE a (x);"));
  ASSERT_TRUE(pumpUntil([&] { return controller->isBuilt(); }));
  // Consent is given up front, so that the next alert is the confirmation of the command and not
  // the consent question.
  controller->giveConsentAndEnable();
  auto* palette = openPalette();
  QTest::keyClicks(search(palette), "get me out of here");
  QTest::keyClick(search(palette), Qt::Key_Return);
  auto* confirm = alert("paletteActionConfirm");
  ASSERT_TRUE(confirm);
  // The bytes are the UTF-8 curly quotes. The literal is split after \x9C because D is a hex
  // digit: written together, the escape would read on into "Disconnect" as \x9CD.
  EXPECT_TRUE(confirm->text().contains(QString::fromUtf8("\xE2\x80\x9C" "Disconnect" "\xE2\x80\x9D")));
  EXPECT_TRUE(model->connection().session()) << "nothing runs while the user decides";
  // Escape counts as a no. The assistant is told "denied" and its turn goes on, which is why its
  // closing text still reaches the palette.
  QTest::keyClick(confirm, Qt::Key_Escape);
  ASSERT_TRUE(pumpUntil([&] { return paletteText(palette) == "Kept it open."; }, std::chrono::seconds(60)));
  EXPECT_TRUE(model->connection().session());
  EXPECT_EQ(toolStatuses(fixture), std::vector<std::string>{"denied"});
}

TEST_F(PaletteQuestionWindow, AQuestionStillOutWhenThePaletteClosesRunsNoCommand) {
  AgentServiceFixture fixture({messages({reply({actionCall("insights")})}), toolResults()});
  // With consent already stored, Return sends the question straight away and no alert stands
  // between it and the Escape below.
  defaults->set(paletteConsentKey, true);
  install(fixture.baseURL());
  auto* palette = openPalette();
  QTest::keyClicks(search(palette), "what needs attention");
  QTest::keyClick(search(palette), Qt::Key_Return);
  QTest::keyClick(search(palette), Qt::Key_Escape);  // closed before the answer came
  settle();
  EXPECT_FALSE(view->state().showCommandPalette());
  // The call is still answered after the palette has closed, with "denied". Waiting for that
  // answer shows that the command did arrive and was turned down.
  ASSERT_TRUE(pumpUntil([&] { return !toolStatuses(fixture).empty(); }, std::chrono::seconds(60)));
  // The checks below are that something did not happen, so all work must have ended first;
  // otherwise a command that ran late would go unnoticed.
  pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, std::chrono::seconds(30));
  settle();
  EXPECT_EQ(toolStatuses(fixture), std::vector<std::string>{"denied"});
  EXPECT_NE(activeTool(), WorkspaceToolKind::insights);
}

// The consent alert sits over the palette, so a palette torn down while the user has not
// answered takes the alert with it; the alert's unanswered "no" then must not reach into the
// palette being destroyed.
TEST_F(PaletteQuestionWindow, APaletteDestroyedWhileTheConsentQuestionIsOpenSendsNothing) {
  AgentServiceFixture fixture({messages({reply({actionCall("insights")})}), toolResults()});
  install(fixture.baseURL());
  auto* palette = openPalette();
  ASSERT_TRUE(palette);
  QTest::keyClicks(search(palette), "what needs attention");
  QTest::keyClick(search(palette), Qt::Key_Return);
  // A QPointer turns null when its object is destroyed. The check after the delete depends on
  // that, as a plain pointer would dangle.
  QPointer<QMessageBox> consent = alert("paletteConsentAlert");
  ASSERT_TRUE(consent);
  // Makes sure the delete below hits a palette that is still waiting for its answer, which is the
  // case under test.
  ASSERT_TRUE(palette->isAsking());
  delete palette;
  EXPECT_FALSE(consent) << "the alert goes with the palette it sits over";
  settle();
  pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, std::chrono::seconds(30));
  EXPECT_TRUE(fixture.requests().empty());
  EXPECT_FALSE(defaults->boolValue(paletteConsentKey, false));
  EXPECT_NE(activeTool(), WorkspaceToolKind::insights);
}

TEST_F(PaletteQuestionWindow, TheMentionPaletteOffersTablesAndInsertsTheToken) {
  // Nothing here needs an answer from the service, so no fixture is started.
  install("http://127.0.0.1:9/");
  ConnectionProfile profile;
  profile.id = Uuid::random();
  profile.driverID = "sqlite";
  profile.name = "Shop";
  // Two of the three names contain "ord" and users does not, so the query "@ord" has to give
  // exactly two rows.
  profile.filePath = makeDatabase("shop.sqlite", "CREATE TABLE orders (id); CREATE TABLE order_lines (id); CREATE TABLE users (id);");
  profile.createdAt = std::chrono::system_clock::now();
  saveProfile(profile);
  view->connectProfile(profile);
  // The tables arrive after the connection is made, and the palette can offer only what has been
  // loaded.
  ASSERT_TRUE(pumpUntil([&] { return model->connection().objects().size() >= 3 && controller->isBuilt(); }));
  view->state().setShowAIPanel(true);
  settle();
  controller->giveConsentAndEnable();
  auto* panel = qobject_cast<AIPanelView*>(view->aiPanel());
  ASSERT_TRUE(panel);
  auto* composer = panel->composer();
  auto* field = composer->field();
  field->setFocus();
  QTest::keyClicks(field, "mail ann@ord");
  EXPECT_FALSE(composer->isMentionPaletteShowing()) << "an @ inside a word mentions nothing";
  field->clear();
  QTest::keyClicks(field, "count @ord");
  ASSERT_TRUE(composer->isMentionPaletteShowing());
  auto* list = composer->mentionPalette();
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ((QStringList{list->item(0)->text(), list->item(1)->text()}.filter("order").size()), 2);
  // Traced over two rows: the first Down moves from row 0 to row 1, the second has nowhere to go
  // and does not wrap to 0.
  QTest::keyClick(field, Qt::Key_Down);
  QTest::keyClick(field, Qt::Key_Down);  // the last row stays highlighted
  EXPECT_EQ(list->currentRow(), 1);
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(composer->isMentionPaletteShowing());
  // The query is now "@orde", which both table names still match.
  QTest::keyClicks(field, "e");  // a new query brings it back at the first row
  ASSERT_TRUE(composer->isMentionPaletteShowing());
  EXPECT_EQ(list->currentRow(), 0);
  // Read from the list, so the test does not depend on which of the two tables is ranked first.
  const QString first = list->item(0)->text();
  QTest::keyClick(field, Qt::Key_Return);
  // The token replaces everything from the @ on, and a space follows it. With orders in the first
  // row, "count @orde" becomes "count @{orders} ".
  EXPECT_EQ(field->toPlainText(), "count @{" + first + "} ");
  EXPECT_FALSE(composer->isMentionPaletteShowing());
  EXPECT_TRUE(controller->aiSession()->transcript().empty()) << "Return took the mention, it sent nothing";
}


// The assistant's writes to a document store: judged by the data-source danger guard and
// shown on the approval card with the commands the store will be sent; a denied write is
// never sent, an approved one is.
class AssistantDocumentWrites : public DataSourceWindowTest {
 protected:
  void SetUp() override {
    DataSourceWindowTest::SetUp();
    server.seed("app", "people", 3);
    connectTo("mongodb", server.port(), "app");
  }
  // `panel` points into the view and dangles once the view is reset; nothing may use it from here
  // on.
  void TearDown() override {
    view.reset();
    controller.reset();
    pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, std::chrono::seconds(30));
    DataSourceWindowTest::TearDown();
  }
  // Only types and sends; the caller waits for the outcome. The text should hold no @ mention,
  // since with the mention palette open Return would insert the mention and not send.
  void ask(const std::string& text) {
    auto* field = panel->composer()->field();
    field->setFocus();
    QTest::keyClicks(field, QString::fromStdString(text));
    QTest::keyClick(field, Qt::Key_Return);
  }
  // findChild also finds hidden widgets, so a result does not mean that the card is on show. Tests
  // ask isVisible().
  QWidget* card() { return panel->findChild<QWidget*>("aiApprovalCard"); }
  QString label(const char* name) { return panel->findChild<QLabel*>(name)->text(); }
  // The window's panel on the fixture, built and consented.
  void openPanel(const AgentServiceFixture& fixture) {
    controller =
        AIPanelController::make({[] { return std::string("token-1"); }, [] {}}, fixture.baseURL(), model->store());
    view->installAIPanel(controller);
    view->state().setShowAIPanel(true);
    settle();
    ASSERT_TRUE(pumpUntil([&] { return controller->isBuilt(); }));
    controller->giveConsentAndEnable();
    // Looked up only after the controller is built and has consent, and kept for the rest of the
    // test.
    panel = qobject_cast<AIPanelView*>(view->aiPanel());
    ASSERT_TRUE(panel);
  }
  // The tool results the fixture received, in order.
  static std::vector<json> toolResultBodies(const AgentServiceFixture& fixture) {
    std::vector<json> bodies;
    for (const auto& request : fixture.requests())
      if (request["path"].get<std::string>().ends_with("/tool-results")) bodies.push_back(request["json"]);
    return bodies;
  }

  test::MongoFixtureServer server;
  std::shared_ptr<AIPanelController> controller;
  AIPanelView* panel = nullptr;
};

TEST_F(AssistantDocumentWrites, AWriteIsShownWithItsCommandsAndRunsOnlyWhenApproved) {
  const std::string clearAll = "db.people.deleteMany({})";
  const std::string addOne = R"(db.people.insertOne({name: "zoe"}))";
  // On a document store the assistant runs the statements of the open shell tab.
  AgentServiceFixture fixture({messages({reply({toolCall("w1", "run_tab_statements", {{"which", "all"}})}),
                                         reply({toolCall("w2", "run_tab_statements", {{"which", "all"}})})}),
                               toolResults()});
  openPanel(fixture);
  // An ASSERT inside a helper leaves only that helper. Without this check the test would run on
  // with a null `panel`.
  if (HasFatalFailure()) return;

  // The new tab becomes the active one, and its text is what run_tab_statements picks up; the tool
  // call itself carries no statement.
  model->tabs().newMongoShellTab(clearAll, std::nullopt);
  settle();
  ask("run my tab");
  ASSERT_TRUE(pumpUntil([&] { return card()->isVisible(); }, std::chrono::seconds(60)));
  EXPECT_EQ(label("approvalSQL").toStdString(), clearAll);
  EXPECT_TRUE(label("approvalPreview").contains("deleteMany")) << label("approvalPreview").toStdString();
  EXPECT_EQ(label("approvalReason"), "Deletes without a filter");
  EXPECT_FALSE(panel->findChild<QWidget*>("approvalRunAllSafe")->isVisible()) << "a dangerous write is asked one by one";
  panel->findChild<QAbstractButton*>("approvalDeny")->click();
  ASSERT_TRUE(pumpUntil([&] { return !toolStatuses(fixture).empty(); }, std::chrono::seconds(60)));
  // The denial has been reported by now, so a delete that slipped through would already show among
  // the server's commands.
  EXPECT_TRUE(server.commandsNamed("delete").empty());

  // The first turn has to end completely, so that the next wait sees the card of the second
  // question and not remains of the first.
  pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, std::chrono::seconds(30));
  settle();
  auto shell = model->tabs().activeTab()->mongoShell();
  shell->scriptText = addOne;
  // Setting the text alone tells nobody; the signal announces the change to whoever shows the
  // script.
  shell->changed.emit();
  ask("run it again");
  ASSERT_TRUE(pumpUntil([&] { return card()->isVisible(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(label("approvalPreview").contains("insertOne")) << label("approvalPreview").toStdString();
  EXPECT_FALSE(panel->findChild<QLabel*>("approvalReason")->isVisible());
  panel->findChild<QAbstractButton*>("approvalRun")->click();
  // The denied call is still in the list, so two entries mean that the approved one has reported
  // as well.
  ASSERT_TRUE(pumpUntil([&] { return toolStatuses(fixture).size() == 2; }, std::chrono::seconds(60)));
  EXPECT_EQ(server.commandsNamed("insert").size(), 1u);
  EXPECT_TRUE(server.commandsNamed("delete").empty());
}

// A proposal after an earlier one replaces it in the shell tab: the service is told the tab
// it was placed in, that tab shows the new statement, and Run runs what it shows.
TEST_F(AssistantDocumentWrites, ASecondProposalIsWhatTheShellTabShowsAndRuns) {
  // Both statements use the same filter, so the second would delete just what the first lists.
  const std::string find = "db.people.find({n: {$lt: 2}})";
  const std::string remove = "db.people.deleteMany({n: {$lt: 2}})";
  AgentServiceFixture fixture({messages({reply({toolCall("p1", "propose_query", {{"query", find}})}),
                                         reply({toolCall("p2", "propose_query", {{"query", remove}})})}),
                               toolResults()});
  openPanel(fixture);
  if (HasFatalFailure()) return;

  ask("find the first two");
  // Both conditions are needed: the tool result is posted while the answer is still streaming, and
  // the next question must wait until the turn is over.
  ASSERT_TRUE(pumpUntil([&] { return toolStatuses(fixture).size() == 1 && !controller->aiSession()->isStreaming(); },
                        std::chrono::seconds(60)));
  settle();
  auto* shell = visible<MongoShellTabView>();
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->editor()->toPlainText().toStdString(), find);
  // A read that runs by itself when its tab opens ends first.
  ASSERT_TRUE(pumpUntil([&] { return !model->tabs().activeTab()->mongoShell()->isRunning; }));

  ask("now delete them");
  ASSERT_TRUE(pumpUntil([&] { return toolStatuses(fixture).size() == 2 && !controller->aiSession()->isStreaming(); },
                        std::chrono::seconds(60)));
  settle();
  const auto told = toolResultBodies(fixture).back();
  // Confirms that the last result belongs to the second proposal before its contents are judged.
  ASSERT_EQ(told["call_id"], "p2");
  ASSERT_EQ(told["status"], "ok") << told.dump();
  EXPECT_EQ(told["result"]["proposed"], true) << told.dump();
  // The tab the service was told of is the one on show, and it shows the new statement.
  const auto active = model->tabs().activeTab();
  ASSERT_TRUE(active && active->mongoShell());
  EXPECT_EQ(told["result"]["tab_id"], active->id());
  EXPECT_EQ(active->mongoShell()->scriptText, remove);
  // Looked up again, because the view on show need not be the same object after the redraw.
  shell = visible<MongoShellTabView>();
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->editor()->toPlainText().toStdString(), remove);

  // Run runs the statement on show, and only it: a filtered delete, asked nothing off production.
  ASSERT_TRUE(server.commandsNamed("delete").empty());
  pressRunKeys(shell->editor());
  // Just after the key press isRunning may still be false. Requiring the delete at the server too
  // keeps the wait from ending before the run has begun.
  ASSERT_TRUE(pumpUntil([&] { return !active->mongoShell()->isRunning && !server.commandsNamed("delete").empty(); }));
  settle();
  const auto deletes = server.commandsNamed("delete");
  ASSERT_EQ(deletes.size(), 1u);
  // A delete command carries an array of statements, and "q" is the filter of each. An empty
  // filter there would delete every document.
  const auto& statement = (*deletes[0]["deletes"]).arrayValue().at(0);
  EXPECT_TRUE((*statement["q"])["n"]) << "the delete carries the proposal's filter";
  EXPECT_EQ(active->mongoShell()->results.size(), 1u);
}

// Editing an earlier message from the transcript: its text comes back into the composer,
// the next send is a new version of it, and the versions can be switched.
class MessageEditing : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    store = std::make_shared<OrvelStore>(folder.file("store.sqlite"));
    database = sessions.sqlite(folder.file("data.sqlite"));
  }
  void TearDown() override {
    panel.reset();
    controller.reset();
    pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, std::chrono::seconds(30));
    ViewTest::TearDown();
  }
  // Does by hand what a window otherwise wires up: the panel stands alone, and the session,
  // catalog and profile id are bound directly. The profile id is random, as no profile is saved
  // for this database.
  void open(const std::string& baseURL) {
    controller = AIPanelController::make({[] { return std::string("token-1"); }, [] {}}, baseURL, store);
    panel = std::make_unique<AIPanelView>(controller, [] {});
    panel->resize(420, 700);
    panel->show();
    AIPanelController::Binding binding;
    binding.session = database;
    binding.catalog = std::make_shared<SchemaCatalog>(database, nullptr);
    binding.profileID = Uuid::random();
    controller->bind(binding);
    controller->giveConsentAndEnable();
  }
  void send(const QString& text) {
    auto* field = panel->composer()->field();
    field->setFocus();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return waitForDetachedWork(std::chrono::milliseconds(0)) && !controller->aiSession()->isStreaming(); },
                          std::chrono::seconds(60)));
    settleTurns();
  }
  // Refreshes the panel itself once the work has ended, so that checks on its widgets see the
  // finished turn.
  void settleTurns() {
    pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, std::chrono::seconds(30));
    panel->refresh();
  }
  // Holds one entry per turn of the version on show, questions and answers alternating.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& turn : controller->aiSession()->transcript()) out.push_back(turn.text);
    return out;
  }
  // Gives the first visible bar, or null when none is showing. Tests call it again after each
  // change rather than keep the pointer.
  MessageVersionBar* userBar() {
    for (auto* bar : panel->findChildren<MessageVersionBar*>())
      if (bar->isVisible()) return bar;
    return nullptr;
  }

  // Declared first and so destroyed last, after the sessions and the store that have files open in
  // it.
  tooltest::TempFolder folder;
  tooltest::Sessions sessions;
  std::shared_ptr<OrvelStore> store;
  Session database;
  std::shared_ptr<AIPanelController> controller;
  std::unique_ptr<AIPanelView> panel;
};

TEST_F(MessageEditing, AnEditedMessageBecomesASecondVersionAndTheFirstCanBeShownAgain) {
  AgentServiceFixture fixture({messages({reply({event("message.delta", {{"text", "Answer one."}})}),
                                         reply({event("message.delta", {{"text", "Answer two."}})})})});
  open(fixture.baseURL());
  send("how many rows");
  ASSERT_EQ(texts(), (std::vector<std::string>{"how many rows", "Answer one."}));
  auto* bar = userBar();
  ASSERT_TRUE(bar);
  auto* edit = bar->findChild<QAbstractButton*>("chatEditMessage");
  ASSERT_TRUE(edit->isEnabled());
  EXPECT_FALSE(bar->findChild<QWidget*>("chatVersionLabel")->isVisible()) << "one version: no arrows";

  edit->click();
  auto* field = panel->composer()->field();
  EXPECT_EQ(field->toPlainText(), "how many rows");
  EXPECT_TRUE(panel->findChild<QWidget*>("aiEditingStrip")->isVisible());
  // Cancelling has to clear the composer too; otherwise the old text would remain and be sent as a
  // new message.
  panel->findChild<QAbstractButton*>("aiCancelEditing")->click();
  EXPECT_FALSE(panel->findChild<QWidget*>("aiEditingStrip")->isVisible());
  EXPECT_EQ(field->toPlainText(), "");

  userBar()->findChild<QAbstractButton*>("chatEditMessage")->click();
  // Editing has put the old text back into the field, so it is selected for the typing to replace
  // it.
  field->selectAll();
  QTest::keyClicks(field, "how many tables");
  QTest::keyClick(field, Qt::Key_Return);
  // Still two entries and not four: the edited question and its answer take the place of the first
  // pair instead of following it.
  ASSERT_TRUE(pumpUntil([&] { return texts() == std::vector<std::string>{"how many tables", "Answer two."}; },
                        std::chrono::seconds(60)));
  settleTurns();
  EXPECT_FALSE(panel->findChild<QWidget*>("aiEditingStrip")->isVisible());
  bar = userBar();
  ASSERT_TRUE(bar);
  auto* label = bar->findChild<QLabel*>("chatVersionLabel");
  // The label was hidden while there was one version, so the panel is refreshed on each try until
  // it shows.
  ASSERT_TRUE(pumpUntil([&] {
    panel->refresh();
    return label->isVisible();
  }));
  EXPECT_EQ(label->text(), "2/2");
  // One step back from 2/2 gives 1/2: the position changes and the total stays, as the second
  // version is kept.
  bar->findChild<QAbstractButton*>("chatPreviousVersion")->click();
  ASSERT_TRUE(pumpUntil([&] { return texts() == std::vector<std::string>{"how many rows", "Answer one."}; },
                        std::chrono::seconds(30)));
  settleTurns();
  EXPECT_EQ(userBar()->findChild<QLabel*>("chatVersionLabel")->text(), "1/2");
  EXPECT_EQ(posts(fixture, "/messages"), 2u) << "switching versions sends nothing";
}

}  // namespace
}  // namespace orvel::testing
