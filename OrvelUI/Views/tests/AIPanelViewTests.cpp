// The assistant's panel on the offscreen platform, driven with clicks and keys against the
// agent-service fixture and a real SQLite file: consent, a message with a streamed reply
// in Markdown (a table, a code block to copy, a link, a drawn Mermaid diagram), an approval
// card approved and denied, a clarification card, and a conversation reopened from the
// history.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QRadioButton>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QKeyEvent>

#include "../../../OrvelAI/tests/AgentServiceFixture.h"
#include "../../../OrvelAI/tests/ToolTestSupport.h"
#include <future>

#include "OrvelPlatform/Task.h"
#include "OrvelUI/Views/Assistant/AIComposerView.h"
#include "OrvelUI/Views/Assistant/AIPanelCards.h"
#include "OrvelUI/Views/Assistant/AIPanelView.h"
#include "OrvelUI/Views/Assistant/MermaidViews.h"
#include "OrvelUI/Views/Assistant/QtNetworkPathMonitor.h"
#include <QMenu>
#include "ViewTestSupport.h"
#include "OrvelUI/Views/Shell/ThemeSymbols.h"
#include "OrvelUI/Views/Shell/WorkspaceToolbar.h"
#include "WindowShellFixture.h"

namespace orvel::testing {
namespace {

using nlohmann::json;

std::string sse(const std::string& event, const json& data) {
  return "event: " + event + "\ndata: " + data.dump() + "\n\n";
}
std::string delta(const std::string& text) { return sse("message.delta", {{"text", text}}); }
const std::string kComplete = "event: message.complete\ndata: {}\n\n";
json legacy() { return {{"X-DizuvAD-Capability-Mode", "legacy"}}; }

std::string runSQL(const std::string& id, const std::string& sql) {
  return sse("tool.call", {{"call_id", id},
                           {"dispatch_nonce", std::string(32, 'A')},
                           {"name", "run_sql"},
                           {"args", {{"sql", sql}}},
                           {"registry_version", "r1"},
                           {"tool_version", "1.0.0"},
                           {"schema_version", "s1"},
                           {"risk", "read"},
                           {"approval", "auto"},
                           {"capability_set_digest", "digest"},
                           {"thread_id", "{{thread_id}}"}});
}

json messages(std::vector<json> replies) {
  return json{{"method", "POST"}, {"path_suffix", "/messages"}, {"replies", std::move(replies)}};
}
json toolResults() {
  return json{{"method", "POST"},
              {"path_suffix", "/tool-results"},
              {"replies", {jsonReply(200, {{"delivered", true}, {"receipt_id", "r"}, {"duplicate", false}})}}};
}

void typeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &down);
    QApplication::sendEvent(widget, &up);
  }
}

class AIPanelViewTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    store = std::make_shared<OrvelStore>(folder.file("store.sqlite"));
    database = sessions.sqlite(folder.file("data.sqlite"));
    tooltest::run(database, {"CREATE TABLE t (id INTEGER)", "INSERT INTO t VALUES (1), (2)"});
  }
  void TearDown() override {
    panel.reset();
    controller.reset();
    pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, std::chrono::seconds(30));
    ViewTest::TearDown();
  }

  void open(const std::string& baseURL, bool production = false) {
    controller = AIPanelController::make({[] { return std::string("token-1"); }, [] {}}, baseURL, store);
    panel = std::make_unique<AIPanelView>(controller, [this] { closed = true; });
    panel->chatActions().confirmOpenLink = [this](const QString& url) {
      askedLinks << url;
      return true;
    };
    panel->chatActions().openLink = [this](const QString& url) { openedLinks << url; };
    panel->confirmDelete = [](const QString&) { return true; };
    panel->resize(420, 700);
    panel->show();
    AIPanelController::Binding binding;
    binding.session = production ? sessions.sqlite(folder.file("prod.sqlite"), true) : database;
    binding.catalog = std::make_shared<SchemaCatalog>(*binding.session, nullptr);
    binding.profileID = Uuid::random();
    controller->bind(binding);
  }

  template <class T>
  T* child(const char* name) {
    return panel->findChild<T*>(name);
  }
  void click(const char* name) {
    auto* button = child<QAbstractButton>(name);
    ASSERT_TRUE(button) << name;
    ASSERT_TRUE(button->isVisible()) << name;
    button->click();
  }
  void type(const QString& text) {
    auto* field = panel->composer()->field();
    field->setFocus();
    typeText(field, text);
    pressKey(field, Qt::Key_Return);
  }
  bool settled() {
    return pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, std::chrono::seconds(30));
  }
  std::vector<std::string> toolStatuses(const AgentServiceFixture& fixture) {
    std::vector<std::string> statuses;
    for (const auto& request : fixture.requests())
      if (request["path"].get<std::string>().ends_with("/tool-results")) statuses.push_back(request["json"]["status"]);
    return statuses;
  }

  tooltest::TempFolder folder;
  tooltest::Sessions sessions;
  std::shared_ptr<OrvelStore> store;
  Session database;
  std::shared_ptr<AIPanelController> controller;
  std::unique_ptr<AIPanelView> panel;
  QStringList askedLinks, openedLinks;
  bool closed = false;
};

TEST_F(AIPanelViewTest, ConsentComesFirstAndSaysWhatIsSent) {
  open("http://127.0.0.1:9/");
  auto* consent = child<QWidget>("aiConsentCard");
  ASSERT_TRUE(consent->isVisible());
  const QString text = child<QLabel>("aiConsentText")->text();
  for (const char* sent : {"results of the statements it runs", "open editor tabs", "query history", "embeddings",
                           "Allow Sample Rows"})
    EXPECT_TRUE(text.contains(sent)) << sent;
  EXPECT_FALSE(child<QLabel>("aiProductionWarning")->isVisible());
  click("aiGiveConsent");
  EXPECT_TRUE(panel->composer()->isVisible());
  EXPECT_EQ(controller->availability(), AIPanelController::Availability::ready);
  click("aiPanelClose");
  EXPECT_TRUE(closed);
  settled();
}

TEST_F(AIPanelViewTest, AProductionConnectionStartsOffAndWarnsOnTheConsentCard) {
  open("http://127.0.0.1:9/", true);
  click("aiTurnOn");
  ASSERT_TRUE(child<QWidget>("aiConsentCard")->isVisible());
  EXPECT_TRUE(child<QLabel>("aiProductionWarning")->isVisible());
  settled();
}

TEST_F(AIPanelViewTest, AStreamedReplyRendersMarkdownATableCodeAndLinks) {
  AgentServiceFixture fixture({messages({sseReply(
      {delta("See [the docs](https://example.com/docs) or [this](file:///etc/passwd).\n\n| id |\n|---|\n| 1 |\n\n"),
       delta("```sql\nSELECT id FROM t;\n```\n"), kComplete},
      legacy())})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("show the rows");
  EXPECT_TRUE(panel->composer()->field()->toPlainText().isEmpty());
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pumpUntil([&] { return panel->findChildren<TurnView*>().size() == 2; }));
  auto code = panel->findChild<CodeBlockView*>("chatCodeBlock");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->findChild<QPlainTextEdit*>()->toPlainText(), "SELECT id FROM t;");
  code->findChild<QPushButton*>("chatCopyCode")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "SELECT id FROM t;");

  QLabel* prose = nullptr;
  for (auto* label : panel->findChildren<QLabel*>("chatProse"))
    if (label->text().contains("| id |")) prose = label;
  ASSERT_TRUE(prose);
  EXPECT_EQ(prose->textFormat(), Qt::MarkdownText);
  Q_EMIT prose->linkActivated("file:///etc/passwd");
  Q_EMIT prose->linkActivated("https://example.com/docs");
  EXPECT_EQ(askedLinks, QStringList{"https://example.com/docs"});
  EXPECT_EQ(openedLinks, QStringList{"https://example.com/docs"});
}

TEST_F(AIPanelViewTest, AStreamedReplyDrawsItsMermaidDiagramAndOpensItInATab) {
  const std::string diagram = "graph TD\n  A[Orders] --> B[Users]";
  AgentServiceFixture fixture({messages({sseReply(
      {delta("The tables:\n\n```mermaid\n"), delta(diagram + "\n```\n"), delta("Two tables."), kComplete}, legacy())})});
  open(fixture.baseURL());
  std::vector<std::string> opened;
  auto callbacks = controller->callbacks();
  callbacks.openMermaidInTab = [&](const std::string& source) { opened.push_back(source); };
  controller->setCallbacks(callbacks);
  click("aiGiveConsent");
  type("draw the tables");
  ASSERT_TRUE(settled());
  MermaidBlock* block = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (block = panel->findChild<MermaidBlock*>()) != nullptr; }));
  EXPECT_EQ(block->source(), diagram);
  // Drawn: the page reports the diagram's height, taller than the block's first 44 points.
  ASSERT_TRUE(pumpUntil([&] { return block->diagramHeight() > 44; }, std::chrono::seconds(120)));
  block->findChild<QToolButton*>("chatOpenDiagram")->click();
  EXPECT_EQ(opened, std::vector<std::string>{diagram});
}

TEST_F(AIPanelViewTest, AnApprovalCardRunsOrDeniesTheStatement) {
  AgentServiceFixture fixture(
      {messages({sseReply({runSQL("c1", "DELETE FROM t WHERE id = 1"), delta("Deleted."), kComplete}, legacy()),
                 sseReply({runSQL("c2", "DELETE FROM t"), delta("Not deleted."), kComplete}, legacy())}),
       toolResults()});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("delete row one");
  auto* card = panel->findChild<ApprovalCard*>("aiApprovalCard");
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }));
  EXPECT_EQ(child<QLabel>("approvalSQL")->text(), "DELETE FROM t WHERE id = 1");
  // Return in the prompt field queues text; it never presses the card's buttons.
  type("and then?");
  EXPECT_TRUE(card->isVisible());
  click("approvalRun");
  ASSERT_TRUE(pumpUntil([&] { return toolStatuses(fixture).size() == 1; }));

  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }, std::chrono::seconds(20)));
  EXPECT_EQ(child<QLabel>("approvalSQL")->text(), "DELETE FROM t");
  EXPECT_FALSE(child<QPushButton>("approvalRunAllSafe")->isVisible()) << "only safe statements offer it";
  click("approvalDeny");
  ASSERT_TRUE(settled());
  EXPECT_EQ(toolStatuses(fixture), (std::vector<std::string>{"ok", "denied"}));
  EXPECT_FALSE(card->isVisible());
}

TEST_F(AIPanelViewTest, ATypedConfirmationNeedsTheNameAfterApproval) {
  open("http://127.0.0.1:9/");
  auto gate = controller->approvalGate();
  auto answer = std::async(std::launch::async, [gate] {
    return gate->approve("DROP TABLE t", DangerLevel::typedConfirm("t", DangerReason{DangerReason::Kind::dropObject}),
                         false);
  });
  click("aiGiveConsent");
  ASSERT_TRUE(pumpUntil([&] { return panel->findChild<ApprovalCard*>("aiApprovalCard")->isVisible(); }));
  auto* run = child<QPushButton>("approvalRun");
  EXPECT_FALSE(run->isEnabled());
  typeText(child<QLineEdit>("approvalTypedName"), "x");
  EXPECT_FALSE(run->isEnabled());
  child<QLineEdit>("approvalTypedName")->clear();
  typeText(child<QLineEdit>("approvalTypedName"), "t");
  EXPECT_TRUE(run->isEnabled());
  run->click();
  EXPECT_TRUE(answer.get());
  settled();
}

TEST_F(AIPanelViewTest, AClarificationCardAnswersWithAChoice) {
  json question = {{"call_id", "call-1"},
                   {"kind", "clarify_request"},
                   {"args", {{"question", "Which table?"}, {"reason", "Two match"}, {"choices", {"t", "u"}}}},
                   {"resume_token", "v1." + std::string(32, 'i') + "." + std::string(64, 'b')},
                   {"origin", "root"},
                   {"registry_version", "r1"},
                   {"tool_version", "1.0.0"},
                   {"schema_version", "s1"},
                   {"thread_id", "{{thread_id}}"},
                   {"origin_thread_id", "{{thread_id}}"},
                   {"origin_path", "root"},
                   {"parent_thread_id", "{{thread_id}}"},
                   {"expires_at_unix", 4102444800}};
  AgentServiceFixture fixture({messages({sseReply({sse("interaction.required", question)}, legacy()),
                                         sseReply({delta("Using t."), kComplete}, legacy())})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("count rows");
  auto* card = panel->findChild<ClarificationCard*>("aiClarificationCard");
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }));
  EXPECT_EQ(child<QLabel>("clarificationQuestion")->text(), "Which table?");
  auto choices = panel->findChildren<QPushButton*>("clarificationChoice");
  ASSERT_EQ(choices.size(), 2);
  ASSERT_TRUE(settled());
  choices[0]->click();
  ASSERT_TRUE(settled());
  int posts = 0;
  for (const auto& request : fixture.requests())
    if (request["path"].get<std::string>().ends_with("/messages")) ++posts;
  EXPECT_EQ(posts, 2);
}

TEST_F(AIPanelViewTest, AConversationReopensFromTheHistory) {
  AgentServiceFixture fixture({messages({sseReply({delta("First answer."), kComplete}, legacy())})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("first question");
  ASSERT_TRUE(settled());
  click("aiNewChat");
  ASSERT_TRUE(settled());
  EXPECT_TRUE(panel->findChildren<TurnView*>().empty());
  click("aiHistoryToggle");
  auto* list = child<QListWidget>("aiThreadList");
  ASSERT_TRUE(pumpUntil([&] { return list->count() == 1; }));
  list->setCurrentRow(0);
  pressKey(list, Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return panel->findChildren<TurnView*>().size() == 2; }));
  EXPECT_EQ(controller->aiSession()->transcript()[1].text, "First answer.");

  // Deleting asks first; "no" keeps the conversation.
  int asked = 0;
  panel->confirmDelete = [&](const QString&) { return ++asked > 1; };
  list->setCurrentRow(0);
  click("aiDeleteThread");
  ASSERT_TRUE(settled());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(list->count(), 1);
  list->setCurrentRow(0);
  click("aiDeleteThread");
  ASSERT_TRUE(pumpUntil([&] { return list->count() == 0; }));
  EXPECT_EQ(asked, 2);
}

TEST_F(AIPanelViewTest, TheSlashCommandPaletteCompletesACommand) {
  open("http://127.0.0.1:9/");
  click("aiGiveConsent");
  auto* field = panel->composer()->field();
  field->setFocus();
  typeText(field, "/rep");
  ASSERT_TRUE(panel->composer()->isCommandPaletteShowing());
  pressKey(field, Qt::Key_Return);
  EXPECT_EQ(field->toPlainText(), "/report ");
  EXPECT_FALSE(panel->composer()->isCommandPaletteShowing());
  settled();
}

}  // namespace
}  // namespace orvel::testing

namespace orvel::testing {
namespace {

class AIPanelInWindow : public WindowShellTest {
 protected:
  // The window as drawn, kept beside the test's files (and in DIZUVAD_SCREENSHOT_DIR when
  // that is set) for a person to look at.
  void keepScreenshot(const char* name) {
    QPixmap shot = view->grab();
    ASSERT_FALSE(shot.isNull());
    std::vector<std::filesystem::path> places{dir};
    if (const char* extra = std::getenv("DIZUVAD_SCREENSHOT_DIR"); extra && *extra) places.emplace_back(extra);
    for (const auto& place : places)
      EXPECT_TRUE(shot.save(QString::fromStdString((place / (std::string(name) + ".png")).string())));
  }
  // Texts drawn in less room than they ask for: labels and buttons narrower than their size
  // hint (a wrapping label: lower than its height for its width), and lists and trees whose
  // rows are wider than their viewport.
  std::vector<std::string> cutTexts() {
    std::vector<std::string> cut;
    auto shown = [&](QWidget* w) { return w->isVisibleTo(view.get()) && !w->visibleRegion().isEmpty(); };
    auto describe = [](QWidget* w, const QString& text) {
      return (w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString()) +
             " \"" + text.toStdString() + "\"";
    };
    for (auto* label : view->findChildren<QLabel*>()) {
      if (!shown(label) || label->text().isEmpty()) continue;
      if (label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) continue;  // cut on purpose, with a tooltip
      bool short_ = label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                      : label->width() < label->sizeHint().width();
      if (short_) cut.push_back(describe(label, label->text()));
    }
    for (auto* button : view->findChildren<QAbstractButton*>()) {
      if (!shown(button) || button->text().isEmpty()) continue;
      if (button->width() < button->sizeHint().width()) cut.push_back(describe(button, button->text()));
    }
    for (auto* tree : view->findChildren<QTreeView*>()) {
      if (!shown(tree) || !tree->model() || tree->model()->rowCount() == 0) continue;
      // (the tree's own override is protected; the view's is the same function)
      if (tree->viewport()->width() < static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(0))
        cut.push_back(describe(tree, "rows"));
    }
    return cut;
  }
  // Buttons that show neither an icon nor a text, and icons without a tooltip to name them.
  std::vector<std::string> unnamedButtons() {
    std::vector<std::string> out;
    for (auto* button : view->findChildren<QAbstractButton*>()) {
      if (!button->isVisibleTo(view.get())) continue;
      if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) continue;
      bool text = !button->text().trimmed().isEmpty();
      bool icon = !button->icon().isNull() || button->property(symbolProperty).isValid();
      if (!text && !icon) out.push_back(button->objectName().toStdString() + " shows nothing");
      if (!text && button->toolTip().isEmpty()) out.push_back(button->objectName().toStdString() + " has no tooltip");
    }
    return out;
  }
};

TEST(ThemeSymbols, EveryKnownSymbolHasAnIconCompiledIn) {
  ASSERT_FALSE(knownSymbols().isEmpty());
  for (const auto& name : knownSymbols()) {
    SCOPED_TRACE(name.toStdString());
    const auto path = bundledSymbolPath(name);
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_FALSE(QIcon(path).pixmap(16, 16).isNull());
    EXPECT_FALSE(themeSymbol(name).pixmap(16, 16).isNull());
  }
  EXPECT_TRUE(themeSymbol("no.such.symbol").isNull());
  EXPECT_TRUE(unknownSymbolsAsked().contains("no.such.symbol"));
}

// At its default size, with a connection open and the assistant beside it, nothing in the
// window is cut and every button names itself.
TEST_F(AIPanelInWindow, AtTheDefaultSizeNoTextIsCutAndEveryButtonShowsAnIconOrAText) {
  auto controller =
      AIPanelController::make({[] { return std::string(); }, [] {}}, "http://127.0.0.1:9/", model->store());
  view->installAIPanel(controller);
  view->resize(1240, 800);
  view->show();
  settle();
  // The first minutes: no connection yet.
  keepScreenshot("window-first-start");
  EXPECT_EQ(cutTexts(), std::vector<std::string>());
  EXPECT_EQ(unnamedButtons(), std::vector<std::string>());

  openDatabase(makeDatabase("shop.sqlite", "CREATE TABLE orders (id INTEGER PRIMARY KEY, total REAL);"
                                           "CREATE VIEW big AS SELECT * FROM orders WHERE total > 10;"
                                           "CREATE INDEX orders_total ON orders(total);"
                                           "CREATE TRIGGER stamp AFTER INSERT ON orders BEGIN SELECT 1; END;"));
  ASSERT_TRUE(pumpUntil([&] { return controller->isBuilt() && !model->connection().objects().empty(); }));
  view->state().setSidebarTab(SidebarTab::objects);
  view->toolbar()->aiButton()->click();
  settle();
  keepScreenshot("window-connected");
  EXPECT_EQ(cutTexts(), std::vector<std::string>());
  EXPECT_EQ(unnamedButtons(), std::vector<std::string>());
  for (auto* name : {"aiPanelTitle", "aiHistoryToggle", "aiSettings", "aiNewChat", "aiPanelClose"}) {
    auto* item = view->aiPanel()->findChild<QWidget*>(name);
    ASSERT_TRUE(item) << name;
    EXPECT_TRUE(item->isVisibleTo(view.get())) << name;
    EXPECT_TRUE(view->aiPanel()->rect().contains(QRect(item->mapTo(view->aiPanel(), QPoint(0, 0)), item->size())))
        << name;
  }

  // The tools a user meets next.
  for (auto kind : {WorkspaceToolKind::history, WorkspaceToolKind::savedQueries, WorkspaceToolKind::insights,
                    WorkspaceToolKind::graphExplorer, WorkspaceToolKind::backup}) {
    model->tabs().openTool(kind);
    settle();
    EXPECT_EQ(unnamedButtons(), std::vector<std::string>()) << static_cast<int>(kind);
  }
  auto unknown = unknownSymbolsAsked();
  unknown.removeAll(QStringLiteral("no.such.symbol"));  // asked on purpose by the test above
  EXPECT_EQ(unknown, QStringList());
  view.reset();
  pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, std::chrono::seconds(30));
}

// The toolbar's AI button opens the panel in the window; it follows the window's
// connection and reaches the window's tabs through its services.
TEST_F(AIPanelInWindow, TheToolbarOpensThePanelBoundToTheWindowsConnection) {
  auto controller =
      AIPanelController::make({[] { return std::string(); }, [] {}}, "http://127.0.0.1:9/", model->store());
  view->installAIPanel(controller);
  view->show();
  settle();
  auto* panel = qobject_cast<AIPanelView*>(view->aiPanel());
  ASSERT_TRUE(panel);
  EXPECT_FALSE(panel->isVisibleTo(view.get()));
  EXPECT_EQ(controller->availability(), AIPanelController::Availability::noConnection);

  openDatabase(makeDatabase("shop.sqlite", "CREATE TABLE a (x);"));
  ASSERT_TRUE(pumpUntil([&] { return controller->isBuilt(); }));
  view->toolbar()->aiButton()->click();
  settle();
  EXPECT_TRUE(panel->isVisibleTo(view.get()));
  EXPECT_EQ(controller->availability(), AIPanelController::Availability::needsConsent);
  EXPECT_TRUE(panel->findChild<QWidget*>("aiConsentCard")->isVisibleTo(view.get()));
  controller->callbacks().openTextInTab("SELECT 42");
  EXPECT_EQ(model->tabs().activeTab()->script()->script(), "SELECT 42");
  panel->findChild<QAbstractButton*>("aiPanelClose")->click();
  settle();
  EXPECT_FALSE(view->state().showAIPanel());
  view.reset();
  pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, std::chrono::seconds(30));
}

}  // namespace
}  // namespace orvel::testing

namespace orvel::testing {
namespace {

// A message that failed because the connection was lost waits; when the network watch
// reports the network back, it is sent again.
TEST_F(AIPanelViewTest, AMessageLostWithTheNetworkIsSentAgainWhenItReturns) {
  AgentServiceFixture fixture(
      {messages({dropReply(), dropReply(), sseReply({delta("Back again."), kComplete}, legacy())})});
  std::shared_ptr<QtNetworkPathMonitor> monitor;
  controller = AIPanelController::make({[] { return std::string("token-1"); }, [] {}}, fixture.baseURL(), store,
                                       [&monitor] { return monitor = std::make_shared<QtNetworkPathMonitor>(); });
  panel = std::make_unique<AIPanelView>(controller, [] {});
  panel->show();
  AIPanelController::Binding binding;
  binding.session = database;
  binding.profileID = Uuid::random();
  controller->bind(binding);
  settled();
  ASSERT_TRUE(monitor);
  panel->findChild<QAbstractButton*>("aiGiveConsent")->click();
  type("are you there?");
  ASSERT_TRUE(settled());
  auto session = controller->aiSession();
  ASSERT_TRUE(session->isWaitingForNetwork());
  EXPECT_TRUE(child<QLabel>("aiErrorBar")->isVisible());
  monitor->report(QNetworkInformation::Reachability::Disconnected);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(session->isWaitingForNetwork());
  monitor->report(QNetworkInformation::Reachability::Online);
  ASSERT_TRUE(
      pumpUntil([&] { return !session->transcript().empty() && session->transcript().back().text == "Back again."; }));
  settled();
  EXPECT_FALSE(session->isWaitingForNetwork());
}

TEST_F(AIPanelViewTest, TheSettingsMenuSwitchesTheConnectionsOptions) {
  open("http://127.0.0.1:9/");
  panel->findChild<QAbstractButton*>("aiGiveConsent")->click();
  auto actions = panel->settingsMenu()->actions();
  ASSERT_GE(actions.size(), 3);
  EXPECT_TRUE(actions[0]->isChecked());
  EXPECT_FALSE(actions[1]->isChecked());
  EXPECT_TRUE(actions[2]->isChecked());
  actions[1]->trigger();
  EXPECT_TRUE(controller->allowSampleRows());
  actions[2]->trigger();
  EXPECT_FALSE(controller->autoApproveSelects());
  actions[0]->trigger();
  EXPECT_EQ(controller->availability(), AIPanelController::Availability::disabledForConnection);
  EXPECT_TRUE(child<QAbstractButton>("aiTurnOn")->isVisible());
  settled();
}

TEST_F(AIPanelViewTest, WithTheOnDeviceSettingOnThePanelSaysMessagesGoToTheService) {
  struct Restore {
    ~Restore() { UserDefaults::standard().remove("orvel.ai.onDevice"); }
  } restore;
  UserDefaults::standard().set("orvel.ai.onDevice", true);
  open("http://127.0.0.1:9/");
  panel->findChild<QAbstractButton*>("aiGiveConsent")->click();
  auto* note = child<QLabel>("aiOnDeviceNote");
  EXPECT_TRUE(note->isVisible());
  EXPECT_TRUE(note->text().contains("go to the agent service"));
  UserDefaults::standard().remove("orvel.ai.onDevice");
  panel->refresh();
  EXPECT_FALSE(note->isVisible());
  settled();
}

}  // namespace
}  // namespace orvel::testing

namespace orvel::testing {
namespace {

TEST_F(AIPanelViewTest, ATypedReportIsShownOnACardAndSentOnlyWhenConfirmed) {
  AgentServiceFixture fixture({messages({sseReply({delta("Thanks, noted."), kComplete}, legacy())})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("/report The grid froze");
  auto* card = panel->findChild<ReportCard*>("aiReportCard");
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }));
  EXPECT_EQ(child<QLabel>("reportText")->text(), "The grid froze");
  EXPECT_TRUE(fixture.requests().empty()) << "nothing is sent before the user confirms";
  click("reportSend");
  ASSERT_TRUE(settled());
  EXPECT_FALSE(card->isVisible());
  ASSERT_EQ(controller->aiSession()->transcript().size(), 2u);
  EXPECT_EQ(controller->aiSession()->transcript()[1].text, "Thanks, noted.");
}

}  // namespace
}  // namespace orvel::testing

namespace orvel::testing {
namespace {

// The rows shown; rows of an earlier state wait hidden for their deletion.
std::vector<QWidget*> queuedRowWidgets(QWidget* panel) {
  std::vector<QWidget*> rows;
  for (auto* row : panel->findChildren<QWidget*>("aiQueuedMessage"))
    if (row->isVisible()) rows.push_back(row);
  return rows;
}
std::vector<QString> queuedRows(QWidget* panel) {
  std::vector<QString> rows;
  for (auto* row : queuedRowWidgets(panel)) rows.push_back(row->findChild<QLabel*>("aiQueuedMessageText")->text());
  return rows;
}
void removeQueuedRow(QWidget* panel, std::size_t index) {
  auto rows = queuedRowWidgets(panel);
  ASSERT_LT(index, rows.size());
  rows[index]->findChild<QToolButton*>("aiRemoveQueuedMessage")->click();
}

TEST_F(AIPanelViewTest, MessagesSentWhileAReplyRunsWaitInTheQueuedStripAndRunAfterIt) {
  AgentServiceFixture fixture(
      {messages({sseReply({runSQL("c1", "DELETE FROM t WHERE id = 1"), delta("Deleted."), kComplete}, legacy()),
                 sseReply({delta("Second answer."), kComplete}, legacy())}),
       toolResults()});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("delete row one");
  auto* card = panel->findChild<ApprovalCard*>("aiApprovalCard");
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }));
  const auto turnsBefore = panel->findChildren<TurnView*>().size();

  // A pasted message of several lines shows its first line that is not blank.
  panel->composer()->field()->setPlainText("\n\n  first waiting  \nmore lines");
  pressKey(panel->composer()->field(), Qt::Key_Return);
  EXPECT_TRUE(panel->composer()->field()->toPlainText().isEmpty());
  type("second waiting");
  type("third waiting");
  EXPECT_EQ(queuedRows(panel.get()), (std::vector<QString>{"first waiting", "second waiting", "third waiting"}));
  EXPECT_EQ(panel->findChildren<TurnView*>().size(), turnsBefore) << "a queued message is not in the transcript";

  // Removing the first row leaves the other two, in order.
  removeQueuedRow(panel.get(), 0);
  ASSERT_TRUE(pumpUntil([&] { return queuedRows(panel.get()).size() == 2; }));
  EXPECT_EQ(queuedRows(panel.get()), (std::vector<QString>{"second waiting", "third waiting"}));
  EXPECT_EQ(controller->queuedMessages(), (std::vector<std::string>{"second waiting", "third waiting"}));
  removeQueuedRow(panel.get(), 1);
  ASSERT_TRUE(pumpUntil([&] { return queuedRows(panel.get()).size() == 1; }));
  EXPECT_EQ(queuedRows(panel.get()), std::vector<QString>{"second waiting"});

  // Once the running turn ends the waiting message runs and leaves the strip.
  click("approvalRun");
  ASSERT_TRUE(pumpUntil([&] {
    auto session = controller->aiSession();
    return session->queuedMessages().empty() && !session->isStreaming() && session->transcript().size() == 4;
  }, std::chrono::seconds(60)));
  ASSERT_TRUE(settled());
  EXPECT_TRUE(queuedRows(panel.get()).empty());
  EXPECT_FALSE(child<QWidget>("aiQueuedStrip")->isVisible());
  const auto& transcript = controller->aiSession()->transcript();
  EXPECT_EQ(transcript[2].text, "second waiting");
  EXPECT_EQ(transcript[3].text, "Second answer.");
}

TEST(QueuedMessagePreview, ShowsTheFirstLineThatIsNotBlank) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"run it", "run it"},
      {"\n \n\t second line \nthird", "second line"},
      {"  \n\n ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, preview] : cases) EXPECT_EQ(AIPanelController::queuedMessagePreview(text), preview) << text;
}

QLabel* proseContaining(QWidget* panel, const QString& text) {
  for (auto* label : panel->findChildren<QLabel*>("chatProse"))
    if (label->text().contains(text)) return label;
  return nullptr;
}

TEST_F(AIPanelViewTest, MentionTokensTheUserTypedOpenTheirArtifactOrObjectAndNothingElseOpens) {
  AgentServiceFixture fixture({messages({sseReply({delta("Compare @{ORDERS} as it came."), kComplete}, legacy())})});
  open(fixture.baseURL());
  Artifact orders;
  orders.id = Uuid::random();
  orders.title = "Orders";
  orders.kind = Artifact::Kind::editorTab;
  const std::vector<ArtifactMentionItem> candidates = {
      ArtifactMentionItem::artifact(orders),
      ArtifactMentionItem::object(SchemaObject{SchemaObjectKind::table, "users", std::string("shop")}),
      ArtifactMentionItem::object(SchemaObject{SchemaObjectKind::table, "shopping", std::string("shop")}),
  };
  std::vector<Uuid> openedArtifacts;
  std::vector<std::string> openedObjects;
  auto callbacks = controller->callbacks();
  callbacks.mentionCandidates = [&](const std::string&) { return candidates; };
  callbacks.openArtifact = [&](const Uuid& id) { openedArtifacts.push_back(id); };
  callbacks.openObject = [&](const std::string& id) { openedObjects.push_back(id); };
  controller->setCallbacks(callbacks);
  click("aiGiveConsent");
  type("what about @{orders} with @{shop.users}; @{missing} and @{shop} ");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pumpUntil([&] { return panel->findChildren<TurnView*>().size() == 2; }));

  const QString artifactLink = "dizuvad-mention://artifact?id=" + QString::fromStdString(orders.id.uppercaseString());
  const QString objectLink = "dizuvad-mention://object?id=shop.table.users";
  auto* question = proseContaining(panel.get(), "what about");
  ASSERT_TRUE(question);
  EXPECT_EQ(question->text().trimmed(), "what about [@orders](" + artifactLink + ") with [@shop.users](" + objectLink +
                                            "); @{missing} and @{shop}");
  auto* reply = proseContaining(panel.get(), "Compare");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text(), "Compare @{ORDERS} as it came.");  // a reply's text is not restyled

  Q_EMIT question->linkActivated(artifactLink);
  Q_EMIT question->linkActivated(objectLink);
  for (const char* refused :
       {"dizuvad-mention://artifact?id=not-a-uuid", "dizuvad-mention://artifact", "dizuvad-mention://artifact?name=x",
        "dizuvad-mention://table?id=shop.table.users", "dizuvad-mention:?id=shop.table.users",
        "dizuvad-mention://object?id=", "https://example.com/"})
    Q_EMIT question->linkActivated(refused);
  EXPECT_EQ(openedArtifacts, std::vector<Uuid>{orders.id});
  EXPECT_EQ(openedObjects, std::vector<std::string>{"shop.table.users"});
  EXPECT_TRUE(askedLinks.isEmpty()) << "a user's message opens no web link, and a mention is not one";

  // An object id travels percent-encoded and arrives as it was.
  Q_EMIT question->linkActivated("dizuvad-mention://object?id=.table.order%20lines");
  EXPECT_EQ(openedObjects.back(), ".table.order lines");
}

}  // namespace
}  // namespace orvel::testing
