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
#include <QCheckBox>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "../../../OrvelAI/tests/AgentServiceFixture.h"
#include "../../../OrvelAI/tests/ToolTestSupport.h"
#include <filesystem>
#include <future>

#include "OrvelPlatform/Task.h"
#include "OrvelUI/Views/Assistant/AIComposerView.h"
#include "OrvelUI/Views/Assistant/AIPanelCards.h"
#include "OrvelUI/Views/Assistant/AIPanelView.h"
#include "OrvelUI/Views/Assistant/CopyButton.h"
#include "OrvelAI/AIRequestIntegrity.h"
#include "OrvelAI/MCPProtocol.h"
#include "OrvelUI/Views/Assistant/MermaidViews.h"
#include "OrvelUI/Views/Assistant/QtNetworkPathMonitor.h"
#include <QMenu>
#include "ViewTestSupport.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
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

// What a rich-text label shows, and the addresses of its links, as Qt reads its text.
QString shownText(const QLabel* label) {
  QTextDocument document;
  document.setHtml(label->text());
  return document.toPlainText();
}
QStringList anchorsOf(const QLabel* label, int* images = nullptr) {
  QTextDocument document;
  document.setHtml(label->text());
  QStringList anchors;
  for (auto block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const auto format = it.fragment().charFormat();
      if (format.isAnchor() && !anchors.contains(format.anchorHref())) anchors << format.anchorHref();
      if (images && format.isImageFormat()) ++*images;
    }
  return anchors;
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
  EXPECT_TRUE(child<QLabel>("aiOffProductionNote")->isVisible());
  EXPECT_EQ(child<QLabel>("aiOffProductionNote")->text(),
            "This connection is labelled production, so AI is off by default.");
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
  code->findChild<QAbstractButton*>("chatCopyCode")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "SELECT id FROM t;");
  auto* table = panel->findChild<MarkdownTableView*>("chatTable");
  ASSERT_TRUE(table);
  table->findChild<QAbstractButton*>("chatCopyTable")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "id\n1");

  QLabel* prose = nullptr;
  for (auto* label : panel->findChildren<QLabel*>("chatProse"))
    if (label->text().contains("See")) prose = label;
  ASSERT_TRUE(prose);
  EXPECT_EQ(prose->textFormat(), Qt::RichText);
  EXPECT_EQ(shownText(prose), "See the docs or this.");
  EXPECT_EQ(anchorsOf(prose), QStringList{"https://example.com/docs"}) << "a file link shows as text only";
  Q_EMIT prose->linkActivated("file:///etc/passwd");
  Q_EMIT prose->linkActivated("https://example.com/docs");
  EXPECT_EQ(askedLinks, QStringList{"https://example.com/docs"});
  EXPECT_EQ(openedLinks, QStringList{"https://example.com/docs"});
}

// A reply that carries markup of its own shows it as text: no picture is fetched (not even
// from a server on this machine), no style applies, no hidden text hides and no link
// exists but the one the reader sees.
TEST_F(AIPanelViewTest, MarkupInAReplyShowsAsTextAndFetchesNothing) {
  QTcpServer pictures;
  ASSERT_TRUE(pictures.listen(QHostAddress::LocalHost));
  int fetches = 0;
  QObject::connect(&pictures, &QTcpServer::newConnection, [&] { ++fetches; });
  const std::string port = std::to_string(pictures.serverPort());
  const std::string hostile =
      "# Heads <img src=\"http://127.0.0.1:" + port + "/h.png\">\n\n"
      "Look <img src=file:///etc/hosts> and ![pic](http://127.0.0.1:" + port + "/p.png) "
      "<a href=\"https://evil.example/\">your bank</a> [docs](https://example.com/docs)\n"
      "<style>body { display: none; }</style><span style=\"display:none\">hidden words</span>\n\n"
      "- item <img src=\"http://127.0.0.1:" + port + "/l.png\">\n\n"
      "| a | <b>b</b> |\n|---|---|\n| <img src=x> | 2 |\n";
  AgentServiceFixture fixture({messages({sseReply({delta(hostile), kComplete}, legacy())})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("show me");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pumpUntil([&] { return panel->findChildren<TurnView*>().size() == 2; }));
  auto* reply = panel->findChildren<TurnView*>()[1];
  (void)panel->grab();  // painting would load a picture if one were there
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  pumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(fetches, 0);

  QStringList anchors;
  QString shown;
  int images = 0;
  for (const char* name : {"chatHeading", "chatProse", "chatListItem"})
    for (auto* label : reply->findChildren<QLabel*>(name)) {
      EXPECT_EQ(label->textFormat(), Qt::RichText) << name;
      anchors << anchorsOf(label, &images);
      shown += shownText(label) + "\n";
    }
  EXPECT_EQ(images, 0);
  EXPECT_EQ(anchors, QStringList{"https://example.com/docs"});
  for (const char* visible : {"Heads <img src=\"http://127.0.0.1:", "Look <img src=file:///etc/hosts> and pic ",
                              "<a href=\"https://evil.example/\">your bank</a> docs",
                              "<style>body { display: none; }</style><span style=\"display:none\">hidden words</span>",
                              "item <img src="})
    EXPECT_TRUE(shown.contains(visible)) << visible << "\nin:\n" << shown.toStdString();
  // Table cells are plain text too.
  QStringList cells;
  for (auto* cell : reply->findChildren<QLabel*>("chatTableHeader")) cells << cell->text();
  for (auto* cell : reply->findChildren<QLabel*>("chatTableCell")) {
    EXPECT_EQ(cell->textFormat(), Qt::PlainText);
    cells << cell->text();
  }
  EXPECT_EQ(cells, (QStringList{"a", "<b>b</b>", "<img src=x>", "2"}));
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
  EXPECT_FALSE(list->isVisible()) << "opening a conversation closes the history";

  // Deleting asks first; "no" keeps the conversation.
  click("aiHistoryToggle");
  ASSERT_TRUE(pumpUntil([&] { return list->isVisible() && list->count() == 1; }));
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
  EXPECT_TRUE(child<QWidget>("aiErrorBar")->isVisible());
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
  struct Restore {
    ~Restore() { UserDefaults::standard().remove(AIPanelView::detailLevelKey); }
  } restore;
  open("http://127.0.0.1:9/");
  panel->findChild<QAbstractButton*>("aiGiveConsent")->click();
  auto action = [&](const char* name) {
    auto* found = panel->settingsMenu()->findChild<QAction*>(name);
    EXPECT_TRUE(found) << name;
    return found;
  };
  auto* autoRun = action("aiAutoRunSelects");
  auto* sampleRows = action("aiAllowSampleRows");
  ASSERT_TRUE(autoRun && sampleRows);
  EXPECT_TRUE(autoRun->isChecked());
  EXPECT_FALSE(sampleRows->isChecked());
  sampleRows->trigger();
  EXPECT_TRUE(controller->allowSampleRows());
  autoRun->trigger();
  EXPECT_FALSE(controller->autoApproveSelects());

  // "Explain like I'm…" stores the level's value, not its label; "Default" stores nothing.
  auto* levels = panel->settingsMenu()->findChild<QMenu*>("aiDetailLevelMenu");
  ASSERT_TRUE(levels);
  ASSERT_EQ(levels->actions().size(), 5);
  levels->actions()[4]->trigger();
  EXPECT_EQ(UserDefaults::standard().stringValue(AIPanelView::detailLevelKey), "dba");
  levels->actions()[0]->trigger();
  EXPECT_EQ(UserDefaults::standard().stringValue(AIPanelView::detailLevelKey, "x"), "");
  // With no allow-listed tool server there is no servers submenu.
  EXPECT_FALSE(panel->settingsMenu()->findChild<QMenu*>("aiMCPServersMenu")->menuAction()->isVisible());

  action("aiTurnOff")->trigger();
  EXPECT_EQ(controller->availability(), AIPanelController::Availability::disabledForConnection);
  EXPECT_TRUE(child<QAbstractButton>("aiTurnOn")->isVisible());
  EXPECT_FALSE(child<QLabel>("aiOffProductionNote")->isVisible()) << "not a production connection";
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
  EXPECT_EQ(shownText(question).trimmed(), "what about @orders with @shop.users; @{missing} and @{shop}");
  EXPECT_EQ(anchorsOf(question), (QStringList{artifactLink, objectLink}));
  auto* reply = proseContaining(panel.get(), "Compare");
  ASSERT_TRUE(reply);
  EXPECT_EQ(shownText(reply), "Compare @{ORDERS} as it came.");  // a reply's text is not restyled
  EXPECT_TRUE(anchorsOf(reply).isEmpty());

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

namespace orvel::testing {
namespace {

json toolCall(const std::string& id, const std::string& name, const json& args) {
  return {{"call_id", id},
          {"dispatch_nonce", std::string(32, 'A')},
          {"name", name},
          {"args", args},
          {"registry_version", "r1"},
          {"tool_version", "1.0.0"},
          {"schema_version", "s1"},
          {"risk", "read"},
          {"approval", "auto"},
          {"capability_set_digest", "digest"},
          {"thread_id", "{{thread_id}}"}};
}

json interaction(const std::string& id, const std::string& kind, const json& args) {
  return {{"call_id", id},
          {"kind", kind},
          {"args", args},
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
}

// The receipt of a resume echoes what the client sent with it.
std::string receipt() {
  return sse("interaction.receipt", {{"receipt_id", "r1"},
                                     {"client_request_id", "{{request:resume.client_request_id}}"},
                                     {"request_digest", "{{request:resume.request_digest}}"},
                                     {"duplicate", false},
                                     {"thread_id", "{{thread_id}}"}});
}

// The words the assistant writes before it calls its tools are shown in the turn's work,
// beside the rows of the calls.
TEST_F(AIPanelViewTest, TheTextBeforeToolCallsIsShown) {
  AgentServiceFixture fixture(
      {messages({sseReply({delta("Let me look at the **table** first."), runSQL("c1", "SELECT id FROM t"),
                           sse("tool.call", toolCall("c2", "get_schema", json::object())),
                           delta("There are two rows."), kComplete},
                          legacy())}),
       toolResults()});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("how many rows?");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pumpUntil([&] { return !controller->aiSession()->isStreaming() && toolStatuses(fixture).size() == 2; }));
  ASSERT_TRUE(settled());
  auto turns = panel->findChildren<TurnView*>();
  ASSERT_EQ(turns.size(), 2);
  auto* summary = turns[1]->findChild<TurnWorkSummary*>("chatWorkSummary");
  ASSERT_TRUE(summary && summary->isVisible());
  EXPECT_TRUE(summary->headerText().startsWith("Worked ")) << summary->headerText().toStdString();
  if (!summary->isExpanded()) summary->findChild<QToolButton*>("chatWorkHeader")->click();
  QStringList texts;
  for (auto* label : summary->findChildren<QLabel*>("chatProse"))
    if (label->isVisible()) texts << shownText(label);
  EXPECT_TRUE(texts.contains("Let me look at the table first.")) << texts.join('|').toStdString();
  QStringList tools;
  for (auto* row : summary->findChildren<QToolButton*>("chatToolLabel")) tools << row->text();
  EXPECT_EQ(tools, (QStringList{"Running SQL", "Reading schema"}));
  EXPECT_EQ(controller->aiSession()->transcript()[1].text, "There are two rows.");
}

// Each error the session reports reaches the bar in the user's words, and the copy button
// copies those words.
TEST_F(AIPanelViewTest, ErrorCodesShowTheirTexts) {
  AgentServiceFixture fixture(
      {messages({sseReply({sse("error", {{"code", "agent_step_limit"}, {"message", ""}})}, legacy()),
                 sseReply({sse("interaction.required", {{"call_id", "x"}})}, legacy()),
                 jsonReply(400, {{"code", "capability_disabled"}, {"reason", "off"}}),
                 jsonReply(400, {{"code", "no_such_code"}, {"reason", "off"}}),
                 jsonReply(426, json::object())})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  const char* expected[] = {"The assistant reached its tool-step limit. Try a more specific request.",
                            "The AI interaction could not be verified.", "An AI capability is not available.",
                            "AI capability negotiation failed.", "Update DizuvAD to continue using AI."};
  for (const char* text : expected) {
    type("again");
    ASSERT_TRUE(settled());
    ASSERT_TRUE(pumpUntil([&] {
      return child<QWidget>("aiErrorBar")->isVisible() && child<QLabel>("aiErrorText")->text() == text;
    })) << text << "; shown: " << child<QLabel>("aiErrorText")->text().toStdString();
    EXPECT_EQ(child<QLabel>("aiErrorText")->textFormat(), Qt::PlainText);
  }
  child<CopyButton>("aiCopyError")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "Update DizuvAD to continue using AI.");
}

TEST(AIPanelErrorTexts, KeysAndCodesMapToTheirTexts) {
  const std::pair<std::string, QString> bar[] = {
      {"agent_step_limit", "The assistant reached its tool-step limit. Try a more specific request."},
      {"invalid_interaction_contract", "The AI interaction could not be verified."},
      {"AGENT_STEP_LIMIT", "AGENT_STEP_LIMIT"},
      {"Something else.", "Something else."}};
  for (const auto& [message, text] : bar) EXPECT_EQ(AIPanelView::errorText(message), text) << message;
  for (const char* key : {"The local AI capability set is invalid.", "An AI capability is not available.",
                          "Update DizuvAD to continue using AI."})
    EXPECT_EQ(AIPanelView::localizedCapabilityError(key), key);
  EXPECT_EQ(AIPanelView::localizedCapabilityError("stale_capability"), "AI capability negotiation failed.");
  for (const char* key : {"Your response may have been received, so DizuvAD will not send it again automatically.",
                          "This AI request expired. Ask the agent to try again.",
                          "The saved AI request could not be restored safely."})
    EXPECT_EQ(AIPanelView::localizedControlDeliveryError(key), key);
  EXPECT_EQ(AIPanelView::localizedControlDeliveryError("interaction_resume_ambiguous"),
            "The result may have been received, so DizuvAD stopped safely instead of sending it twice.");
  using F = AISession::ReportSubmissionFailure;
  EXPECT_EQ(ConfirmedReportCard::failureMessage(F::notAuthorized), "Your session has expired or is not authorized (401).");
  EXPECT_EQ(ConfirmedReportCard::failureMessage(F::tooLarge), "This report is too large to send. Shorten it and try again.");
}

// A report goes through its three cards: the typed text is refined, the assistant's
// draft is reviewed and confirmed, and the confirmed report is sent and acknowledged.
TEST_F(AIPanelViewTest, AProblemReportIsRefinedConfirmedSentAndAcknowledged) {
  const std::string draft = "The grid froze after a refresh";
  json ready = {{"call_id", "call-r"},
                {"report_ready_token", "rr1.g." + std::string(64, 't')},
                {"draft_digest", AIRequestIntegrity::contentDigest(draft)},
                {"context_digest", nullptr},
                {"include_context", false},
                {"category", nullptr},
                {"severity", nullptr},
                {"edited", false},
                {"policy_version", "p1"},
                {"schema_version", "s1"},
                {"registry_version", "r1"},
                {"expires_at_unix", 4102444800},
                {"thread_id", "{{thread_id}}"}};
  AgentServiceFixture fixture(
      {messages({sseReply({sse("interaction.required", interaction("call-r", "report_draft_ready", {{"draft", draft}}))},
                          legacy()),
                 sseReply({receipt(), sse("report.ready", ready), delta("Ready to send."), kComplete}, legacy())}),
       json{{"method", "POST"},
            {"path_suffix", "/agent/report"},
            {"replies", {jsonReply(200, {{"submission_id", "s-1"}, {"duplicate", false}})}}}});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("/report the grid froze");
  auto* card = panel->findChild<ReportCard*>("aiReportCard");
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }));
  EXPECT_EQ(child<QLabel>("reportTitle")->text(), "Refine this report with AI?");
  EXPECT_EQ(child<QPushButton>("reportSend")->text(), "Refine with AI");
  click("reportSend");
  ASSERT_TRUE(settled());

  // The review: the draft is editable; attaching the conversation waits for its summary.
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible() && child<QLabel>("reportTitle")->text() == "Review this report"; }));
  auto* editor = child<QPlainTextEdit>("reportEditor");
  EXPECT_EQ(editor->toPlainText().toStdString(), draft);
  auto* attach = child<QCheckBox>("reportAttachContext");
  ASSERT_TRUE(settled());
  if (attach->isChecked()) attach->click();
  ASSERT_TRUE(settled());
  EXPECT_FALSE(attach->isChecked());
  ASSERT_TRUE(pumpUntil([&] { return child<QPushButton>("reportSend")->isEnabled(); }));
  EXPECT_EQ(child<QPushButton>("reportSend")->text(), "Confirm Report");
  click("reportSend");
  ASSERT_TRUE(settled());

  auto* confirmed = panel->findChild<ConfirmedReportCard*>("aiConfirmedReportCard");
  ASSERT_TRUE(pumpUntil([&] { return confirmed->isVisible(); }));
  EXPECT_FALSE(card->isVisible());
  EXPECT_EQ(child<QLabel>("confirmedReportTitle")->text(), "Report ready to send");
  auto* send = child<QPushButton>("confirmedReportSend");
  // An edit makes the grant stop matching; undoing it makes it match again.
  auto* confirmedEditor = child<QPlainTextEdit>("confirmedReportEditor");
  confirmedEditor->setPlainText(QString::fromStdString(draft + "!"));
  EXPECT_TRUE(pumpUntil([&] { return child<QLabel>("confirmedReportTitle")->text() == "Report changed since it was confirmed"; }));
  EXPECT_FALSE(send->isEnabled());
  confirmedEditor->setPlainText(QString::fromStdString(draft));
  EXPECT_TRUE(pumpUntil([&] { return send->isEnabled(); }));
  send->click();
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pumpUntil([&] { return child<QWidget>("aiReportSubmitted")->isVisible(); }));
  EXPECT_FALSE(confirmed->isVisible());
  auto sent = fixture.requests();
  std::optional<json> report;
  for (const auto& request : sent)
    if (request["path"].get<std::string>().ends_with("/agent/report")) report = request["json"];
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["draft"], draft);
  EXPECT_EQ((*report)["report_ready_token"], ready["report_ready_token"]);
  click("aiReportSubmittedDismiss");
  EXPECT_FALSE(child<QWidget>("aiReportSubmitted")->isVisible());
}

// A tool server from the allow-list is switched on in the settings menu; its call waits on
// the approval card and its answer goes back to the service.
TEST_F(AIPanelViewTest, AToolServerCallIsAskedAndAnsweredThroughThePanel) {
  AgentServiceFixture fixture(
      {messages({sseReply({sse("tool.call", toolCall("m1", "mcp:fixture:echo", {{"text", "<b>hi</b>"}})),
                           delta("Echoed."), kComplete},
                          legacy())}),
       toolResults()});
  open(fixture.baseURL());
  // Only the tests allow the fixture server; its program is found on the search path.
  controller->setMCPAllowlist(parseMCPAllowlist(
      R"([{"id":"fixture","name":"Fixture Tools","description":"The tests' tool server",)"
      R"("launch":{"command":"python3","args":[")" +
      (std::filesystem::path(ORVEL_AGENT_FIXTURE).parent_path() / "tool_server_fixture.py").string() +
      R"(","normal"]}}])"));
  click("aiGiveConsent");
  auto* servers = panel->settingsMenu()->findChild<QMenu*>("aiMCPServersMenu");
  ASSERT_TRUE(servers);
  EXPECT_TRUE(servers->menuAction()->isVisible());
  ASSERT_EQ(servers->actions().size(), 1);
  auto* toggle = servers->actions()[0];
  EXPECT_TRUE(toggle->text().startsWith("Fixture Tools — /")) << toggle->text().toStdString();
  EXPECT_TRUE(toggle->text().endsWith("/python3")) << toggle->text().toStdString();
  EXPECT_FALSE(toggle->isChecked());
  toggle->trigger();
  EXPECT_TRUE(controller->enabledMCPServers().contains("fixture"));
  ASSERT_TRUE(pumpUntil([&] { return !controller->toolServerTools().empty(); }, std::chrono::seconds(30)));

  type("echo something");
  auto* card = panel->findChild<ApprovalCard*>("aiApprovalCard");
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }, std::chrono::seconds(30)));
  EXPECT_EQ(child<QLabel>("approvalTitle")->text(), "The assistant wants to call a tool of the server fixture:");
  EXPECT_EQ(child<QLabel>("approvalSQL")->textFormat(), Qt::PlainText);
  EXPECT_TRUE(child<QLabel>("approvalSQL")->text().startsWith("echo\n")) << child<QLabel>("approvalSQL")->text().toStdString();
  EXPECT_TRUE(child<QLabel>("approvalSQL")->text().contains("<b>hi</b>"));
  EXPECT_TRUE(child<QPushButton>("approvalTrustServer")->isVisible());
  click("approvalRun");
  ASSERT_TRUE(pumpUntil([&] { return toolStatuses(fixture).size() == 1; }, std::chrono::seconds(30)));
  ASSERT_TRUE(settled());
  EXPECT_EQ(toolStatuses(fixture), std::vector<std::string>{"ok"});
  std::string answered;
  for (const auto& request : fixture.requests())
    if (request["path"].get<std::string>().ends_with("/tool-results")) answered = request["json"]["result"].dump();
  EXPECT_NE(answered.find("<b>hi</b>"), std::string::npos) << answered;
  EXPECT_FALSE(card->isVisible());
  controller->setMCPServer("fixture", false);
  ASSERT_TRUE(settled());
}

// While a reply runs the history and New Chat wait; a question's Cancel answers on Escape.
TEST_F(AIPanelViewTest, WhileAReplyRunsTheHistoryWaitsAndEscapeCancelsAQuestion) {
  AgentServiceFixture fixture(
      {messages({sseReply({runSQL("c1", "DELETE FROM t WHERE id = 1"), delta("Deleted."), kComplete}, legacy()),
                 sseReply({sse("interaction.required",
                               interaction("call-1", "clarify_request", {{"question", "Which <b>table</b>?"},
                                                                         {"reason", "Two match"},
                                                                         {"choices", {"t", "u"}}}))},
                          legacy()),
                 sseReply({receipt(), delta("Stopped."), kComplete}, legacy())}),
       toolResults()});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("delete row one");
  ASSERT_TRUE(pumpUntil([&] { return panel->findChild<ApprovalCard*>("aiApprovalCard")->isVisible(); }));
  EXPECT_FALSE(child<QPushButton>("aiNewChat")->isEnabled());
  EXPECT_FALSE(child<QPushButton>("aiHistoryToggle")->isEnabled());
  EXPECT_EQ(child<QLabel>("approvalSQL")->textFormat(), Qt::PlainText);
  click("approvalRun");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pumpUntil([&] { return !controller->aiSession()->isStreaming(); }));
  EXPECT_TRUE(child<QPushButton>("aiNewChat")->isEnabled());
  EXPECT_TRUE(child<QPushButton>("aiHistoryToggle")->isEnabled());

  type("count rows");
  auto* card = panel->findChild<ClarificationCard*>("aiClarificationCard");
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(child<QLabel>("clarificationQuestion")->text(), "Which <b>table</b>?");
  EXPECT_EQ(child<QLabel>("clarificationQuestion")->textFormat(), Qt::PlainText);
  EXPECT_FALSE(child<QPushButton>("clarificationSend")->isEnabled()) << "no answer typed yet";
  auto* field = child<QLineEdit>("clarificationAnswer");
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Escape);
  ASSERT_TRUE(settled());
  std::optional<json> resume;
  for (const auto& request : fixture.requests())
    if (request["path"].get<std::string>().ends_with("/messages") && request["json"].contains("resume"))
      resume = request["json"]["resume"];
  ASSERT_TRUE(resume);
  EXPECT_EQ((*resume)["action"], "cancelled");
  ASSERT_TRUE(pumpUntil([&] { return !card->isVisible(); }));

  // The history lists the conversation with when it was last changed.
  click("aiHistoryToggle");
  auto* list = child<QListWidget>("aiThreadList");
  ASSERT_TRUE(pumpUntil([&] { return list->count() == 1; }));
  EXPECT_TRUE(list->item(0)->text().endsWith("\njust now")) << list->item(0)->text().toStdString();
}

TEST(AIPanelHistoryDates, CountTheLargestWholeUnit) {
  const std::pair<double, QString> cases[] = {{30, "just now"},      {90, "1 minute ago"},  {7200, "2 hours ago"},
                                              {86400 * 3, "3 days ago"}, {86400 * 61, "2 months ago"},
                                              {86400 * 800, "2 years ago"}};
  for (const auto& [age, text] : cases) EXPECT_EQ(AIPanelView::relativeDate(1000000 - age, 1000000), text) << age;
}

}  // namespace
}  // namespace orvel::testing

namespace orvel::testing {
namespace {

// While a reply streams the first text is parsed at once and later texts at most every
// 100 ms, always the newest; the end of streaming parses at once and nothing after it.
TEST(MarkdownMessageView, ThrottlesParsingWhileAReplyStreams) {
  ChatActions actions;
  MarkdownMessageView view(actions);
  view.setText("Hello", true);
  EXPECT_EQ(view.parseCount(), 1);
  ASSERT_EQ(view.blocks().size(), 1u);
  for (const char* text : {"Hello!", "Hello!!", "Hello!!!"}) view.setText(text, true);
  EXPECT_EQ(view.parseCount(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.parseCount() == 2; }, 2000));
  EXPECT_EQ(view.blocks()[0].text, "Hello!!!");
  view.setText("Hello!!!!", true);
  view.setText("Hello!!!!", false);
  EXPECT_EQ(view.parseCount(), 3);
  EXPECT_EQ(view.blocks()[0].text, "Hello!!!!");
  QTest::qWait(150);
  EXPECT_EQ(view.parseCount(), 3) << "the waiting parse was cancelled";
  view.setText("Hello!!!!", true);
  EXPECT_EQ(view.parseCount(), 3) << "streaming again without a change parses nothing";
  view.setText("Bye", false);
  EXPECT_EQ(view.parseCount(), 4);
}

TEST(MarkdownMessageView, DrawsListsHeadingsAndRules) {
  ChatActions actions;
  MarkdownMessageView view(actions);
  view.setText("### Three\n###### Six\n\n3. a\n4. b\n9. c\n\n---\n- x");
  QStringList markers;
  for (auto* marker : view.findChildren<QLabel*>("chatListMarker")) markers << marker->text();
  EXPECT_EQ(markers, (QStringList{"3.", "4.", "5.", "•"}));
  auto headings = view.findChildren<QLabel*>("chatHeading");
  ASSERT_EQ(headings.size(), 2);
  EXPECT_EQ(headings[0]->font().pointSize(), headings[1]->font().pointSize());
  EXPECT_TRUE(view.findChild<QWidget*>("chatDivider"));
}

TEST(ChatPieces, ClockToolLabelsAndDots) {
  const std::pair<double, QString> clock[] = {{59.5, "01:00"},     {3599.4, "59:59"},     {3599.5, "1:00:00"},
                                              {3661, "1:01:01"},   {90061, "25:01:01"},   {-3, "00:00"}};
  for (const auto& [seconds, text] : clock) EXPECT_EQ(TurnWorkSummary::elapsedLabel(seconds), text) << seconds;
  EXPECT_EQ(AIToolDisplay::label("read_artifact_chunk"), "Reading artifact");
  EXPECT_EQ(AIToolDisplay::label("mcp:fixture:echo"), "mcp:fixture:echo");
  EXPECT_EQ(AIToolDisplay::systemImage("mcp:fixture:echo"), "gearshape");
  EXPECT_EQ(AIToolDisplay::systemImage("simulate_impact"), "bolt.badge.a");
  EXPECT_NEAR(TypingIndicator::dotOpacity(6.0, 0), 0.625, 1e-9);
  EXPECT_NEAR(TypingIndicator::dotOpacity(6.15, 0), 1.0, 1e-9);
  EXPECT_NEAR(TypingIndicator::dotOpacity(6.45, 0), 0.25, 1e-9);
}

}  // namespace
}  // namespace orvel::testing
