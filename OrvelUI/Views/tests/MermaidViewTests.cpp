// Mermaid diagrams drawn by the real web engine on the offscreen platform, checked without
// screenshots: the page reports its height, and the drawn page is asked what it holds. The
// page's seal: no navigation after its own load, no request (checked against a listening
// local server), no script from a diagram's labels. The diagram tab's zoom controls follow
// the page, which fits a diagram too wide for it.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <fstream>

#include "OrvelUI/Views/Assistant/MarkdownMessageView.h"
#include "OrvelUI/Views/Assistant/CopyButton.h"
#include "OrvelUI/Views/Assistant/MermaidViews.h"
#include "OrvelUI/Views/Assistant/MermaidWebView.h"
#include "OrvelPlatform/testing/ScopedEnvironment.h"
#include "ViewTestSupport.h"
#include "WindowShellFixture.h"

namespace orvel::testing {
namespace {

// Drawing runs in the engine's own processes; under the sanitizers and a loaded machine a
// first page can take a while.
constexpr auto kDrawn = std::chrono::seconds(120);

class MermaidViewTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ASSERT_FALSE(MermaidWebView::library().isEmpty()) << "the Mermaid library is missing: run scripts/install-deps";
  }
  // The value of a script in the live page.
  QVariant evaluate(MermaidWebView* view, const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    view->evaluate(script, [result](const QVariant& value) { *result = value; });
    pumpUntil([&] { return result->has_value(); }, std::chrono::seconds(60));
    return result->value_or(QVariant());
  }
  bool drawn(MermaidWebView* view) {
    return pumpUntil([&] { return evaluate(view, "document.querySelector('.mermaid svg') !== null").toBool(); }, kDrawn);
  }
};

TEST_F(MermaidViewTest, AnInlineBlockDrawsTheDiagramAtItsHeightAndOpensItsSourceInATab) {
  const std::string source = "graph TD\n  A[\"a<b & c>d\"] --> B\n  B --> C";
  std::vector<std::string> opened;
  QScrollArea area;
  area.setWidgetResizable(true);
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  auto* block = new MermaidBlock(source, [&](const std::string& s) { opened.push_back(s); });
  layout->addWidget(block);
  area.setWidget(column);
  area.resize(500, 400);
  area.show();

  EXPECT_EQ(block->diagramHeight(), 44);
  ASSERT_TRUE(pumpUntil([&] { return block->diagramHeight() > 100; }, kDrawn)) << block->diagramHeight();
  ASSERT_TRUE(drawn(block->webView()));
  EXPECT_EQ(evaluate(block->webView(), "document.querySelectorAll('.mermaid svg .node').length").toInt(), 3);
  EXPECT_EQ(block->webView()->height(), static_cast<int>(std::ceil(block->diagramHeight())));
  EXPECT_EQ(block->webView()->pageLoads(), 1);

  block->findChild<QToolButton*>("chatOpenDiagram")->click();
  EXPECT_EQ(opened, std::vector<std::string>{source});  // the text itself, not the page's escaped form
  auto* copy = block->findChild<CopyButton*>("chatCopyDiagram");
  copy->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), source);
  EXPECT_TRUE(copy->showsConfirmation());

  // The wheel over an inline diagram scrolls the transcript around it, not the page.
  layout->addSpacing(2000);
  ASSERT_TRUE(pumpUntil([&] { return area.verticalScrollBar()->maximum() > 0; }));
  QWidget* surface = block->webView()->drawingSurface();
  ASSERT_TRUE(surface);
  const QPointF at(20, 20);
  QWheelEvent wheel(at, surface->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(surface, &wheel);
  EXPECT_GT(area.verticalScrollBar()->value(), 0);
}

// Run as root with the sandbox left on, the engine would end the process: no engine is
// started, and both views say why over the diagram's source.
TEST_F(MermaidViewTest, AsRootWithTheSandboxOnTheSourceIsShownWithTheReason) {
  struct Case {
    bool root;
    const char* disable;
    const char* flags;
    bool refused;
  };
  for (const auto& c : {Case{false, "", "", false}, Case{true, "", "", true}, Case{true, "1", "", false},
                        Case{true, "", "--disable-gpu --no-sandbox", false}, Case{true, "", "--no-sandboxes", true}})
    EXPECT_EQ(MermaidWebView::engineRefusal(c.root, c.disable, c.flags).has_value(), c.refused)
        << c.root << " " << c.disable << " " << c.flags;

  auto disabled = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
  auto flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  auto realRoot = MermaidWebView::runsAsRoot;
  MermaidWebView::runsAsRoot = [] { return true; };
  const std::string source = "graph TD\n  A --> B";
  {
    MermaidBlock block(source, {});
    block.resize(500, 300);
    block.show();
    MermaidTabView tab(source);
    tab.resize(600, 400);
    tab.show();
    for (auto* web : {block.webView(), tab.webView()}) {
      EXPECT_EQ(web->drawingSurface(), nullptr);
      ASSERT_TRUE(web->fallbackReason());
      EXPECT_TRUE(web->fallbackReason()->isVisible());
      EXPECT_TRUE(web->fallbackReason()->text().contains("root"));
      ASSERT_TRUE(web->fallbackSource());
      EXPECT_EQ(web->fallbackSource()->toPlainText().toStdString(), source);
    }
    EXPECT_GT(block.diagramHeight(), 44);  // room for the sentence and the source
  }
  MermaidWebView::runsAsRoot = realRoot;
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", disabled);
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

TEST_F(MermaidViewTest, ThePageRefusesNavigationRequestsAndScriptFromLabels) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
  // A label that would run script and fetch an image if the page let it.
  const std::string source = "graph TD\n  A[\"<img src=" + base.toStdString() +
                             "label onerror=document.title=7>\"] --> B[\"<a href=" + base.toStdString() +
                             "link>go</a>\"]";
  MermaidBlock block(source, {});
  block.resize(500, 300);
  block.show();
  auto* web = block.webView();
  ASSERT_TRUE(drawn(web)) << evaluate(web, "document.body.innerText").toString().toStdString();
  // The library keeps the image and the link but no handler; the image's address is refused.
  EXPECT_TRUE(evaluate(web, "document.querySelector('.mermaid img') !== null").toBool());
  EXPECT_FALSE(evaluate(web, "document.querySelector('.mermaid [onerror]') !== null").toBool());
  EXPECT_NE(evaluate(web, "document.title").toString(), "7");

  // Fetches, images and style sheets are refused.
  evaluate(web, QStringLiteral("window.outcome = 'pending';"
                               "fetch('%1fetch').then(() => { window.outcome = 'fetched'; },"
                               " () => { window.outcome = 'refused'; });"
                               "var img = new Image(); img.src = '%1image'; document.body.appendChild(img); 1")
                    .arg(base));
  ASSERT_TRUE(pumpUntil([&] { return evaluate(web, "window.outcome").toString() != "pending"; }, kDrawn));
  EXPECT_EQ(evaluate(web, "window.outcome").toString(), "refused");

  // Setting the location and clicking the diagram's link go nowhere.
  evaluate(web, QStringLiteral("location.href = '%1nav'; 1").arg(base));
  evaluate(web, "document.querySelector('.mermaid a[href]').click(); 1");
  ASSERT_TRUE(pumpUntil([&] { return web->refusedNavigations() >= 2; }, kDrawn)) << web->refusedNavigations();
  EXPECT_EQ(web->pageScheme(), "data");
  EXPECT_TRUE(drawn(web));  // still the diagram's page
  EXPECT_EQ(web->pageLoads(), 1);
  EXPECT_FALSE(server.hasPendingConnections());
  EXPECT_FALSE(server.waitForNewConnection(0));
}

TEST_F(MermaidViewTest, ARejectedDiagramShowsTheMessageAsText) {
  MermaidBlock block("graph TD\n  A --> <b>B", {});
  block.resize(500, 300);
  block.show();
  auto* web = block.webView();
  ASSERT_TRUE(pumpUntil([&] { return evaluate(web, "document.querySelector('.err') !== null").toBool(); }, kDrawn));
  EXPECT_FALSE(evaluate(web, "document.querySelector('.err').textContent").toString().isEmpty());
  EXPECT_FALSE(evaluate(web, "document.querySelector('.err *') !== null").toBool());
  EXPECT_FALSE(evaluate(web, "document.querySelector('.mermaid') !== null").toBool());
  ASSERT_TRUE(pumpUntil([&] { return block.diagramHeight() != 44; }, kDrawn));
  EXPECT_GE(block.diagramHeight(), 24);
}

TEST_F(MermaidViewTest, TheTabFitsAWideDiagramAndItsButtonsStepTheLiveZoom) {
  std::string chain = "graph LR\n  N0";
  for (int i = 1; i < 16; ++i) chain += " --> N" + std::to_string(i);
  MermaidTabView tab(chain);
  tab.resize(420, 320);
  tab.show();
  auto* web = tab.webView();
  auto* readout = tab.findChild<QLabel*>("mermaidZoomReadout");
  auto* reset = tab.findChild<QToolButton*>("mermaidResetZoom");
  auto* zoomIn = tab.findChild<QToolButton*>("mermaidZoomIn");
  auto* zoomOut = tab.findChild<QToolButton*>("mermaidZoomOut");
  EXPECT_EQ(readout->text(), "100%");
  EXPECT_FALSE(reset->isEnabled());

  // Too wide for the view at its natural size: the page fits it and says so.
  ASSERT_TRUE(drawn(web));
  ASSERT_TRUE(pumpUntil([&] { return tab.zoom() < 1.0; }, kDrawn)) << tab.zoom();
  EXPECT_GE(tab.zoom(), 0.1);
  EXPECT_EQ(readout->text().toStdString(), std::to_string(static_cast<int>(std::round(tab.zoom() * 100))) + "%");
  EXPECT_TRUE(reset->isEnabled());
  EXPECT_DOUBLE_EQ(evaluate(web, "zoomLevel").toDouble(), tab.zoom());

  reset->click();
  EXPECT_EQ(readout->text(), "100%");
  EXPECT_FALSE(reset->isEnabled());
  zoomIn->click();
  EXPECT_EQ(readout->text(), "125%");
  ASSERT_TRUE(pumpUntil([&] { return evaluate(web, "zoomLevel").toDouble() == 1.25; }));
  zoomOut->click();
  EXPECT_EQ(tab.zoom(), 1.0);
  EXPECT_FALSE(reset->isEnabled());
  ASSERT_TRUE(pumpUntil([&] { return evaluate(web, "zoomLevel").toDouble() == 1.0; }));
  EXPECT_EQ(web->pageLoads(), 1);  // zoom changes never reload the page
}

// A tab drawn before the window gave it room fits once it has some, rather than shrinking
// the drawing to the least zoom against no room at all.
TEST_F(MermaidViewTest, ATabDrawnWithoutRoomFitsWhenItGetsSome) {
  std::string chain = "graph LR\n  N0";
  for (int i = 1; i < 16; ++i) chain += " --> N" + std::to_string(i);
  MermaidTabView tab(chain);
  tab.resize(420, 40);
  tab.show();
  auto* web = tab.webView();
  ASSERT_TRUE(drawn(web));
  ASSERT_TRUE(pumpUntil([&] { return evaluate(web, "fitWaiting").toBool(); }, kDrawn));
  EXPECT_EQ(tab.zoom(), 1.0);

  tab.resize(420, 320);
  ASSERT_TRUE(pumpUntil([&] { return tab.zoom() < 1.0; }, kDrawn)) << tab.zoom();
  EXPECT_GT(tab.zoom(), 0.15);
  EXPECT_DOUBLE_EQ(evaluate(web, "zoomLevel").toDouble(), tab.zoom());
}

TEST_F(MermaidViewTest, AStreamingMessageKeepsItsDrawnDiagram) {
  ChatActions actions;
  std::vector<std::string> opened;
  actions.openMermaidInTab = [&](const std::string& s) { opened.push_back(s); };
  MarkdownMessageView message(actions);
  message.resize(500, 600);
  message.show();
  message.setText("Here:\n```mermaid\ngraph TD; A-->B\n```\n");
  auto blocks = message.findChildren<MermaidBlock*>();
  ASSERT_EQ(blocks.size(), 1);
  message.setText("Here:\n```mermaid\ngraph TD; A-->B\n```\nAnd more text.");
  auto again = message.findChildren<MermaidBlock*>();
  ASSERT_EQ(again.size(), 1);
  EXPECT_EQ(again[0], blocks[0]);
  ASSERT_TRUE(drawn(again[0]->webView()));
  EXPECT_EQ(again[0]->webView()->pageLoads(), 1);
  again[0]->findChild<QToolButton*>("chatOpenDiagram")->click();
  EXPECT_EQ(opened, std::vector<std::string>{"graph TD; A-->B"});
  message.setText("No diagram now.");
  EXPECT_TRUE(message.findChildren<MermaidBlock*>().empty());
}

class MermaidWindowTest : public WindowShellTest {};

// The engine's view is a window of its own, never a widget of the main window: a web view
// among the window's widgets switches the window to OpenGL composition, for which the window
// is made anew (it shows black meanwhile).
TEST_F(MermaidWindowTest, ADiagramOpenedInTheWindowIsDrawnInItsTab) {
  view->show();
  const WId window = view->window()->winId();
  openDatabase(makeDatabase("shop.sqlite", "CREATE TABLE users(id INTEGER PRIMARY KEY);"));
  ASSERT_TRUE(model->connection().session());
  model->tabs().openMermaidDiagram("graph TD; A-->B", std::nullopt);
  settle();
  ASSERT_TRUE(model->tabs().activeTab());
  EXPECT_EQ(model->tabs().activeTab()->title(), "Diagram 1");
  MermaidTabView* tab = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    for (auto* t : view->findChildren<MermaidTabView*>())
      if (t->isVisible()) tab = t;
    return tab != nullptr;
  }));
  auto done = std::make_shared<std::optional<bool>>();
  ASSERT_TRUE(pumpUntil(
      [&] {
        done->reset();
        tab->webView()->evaluate("document.querySelector('.mermaid svg') !== null",
                                 [done](const QVariant& v) { *done = v.toBool(); });
        pumpUntil([&] { return done->has_value(); }, std::chrono::seconds(60));
        return done->value_or(false);
      },
      kDrawn));
  QWidget* engine = tab->webView()->engineWindow();
  ASSERT_TRUE(engine);
  EXPECT_TRUE(engine->isWindow());
  EXPECT_FALSE(view->window()->isAncestorOf(engine));
  EXPECT_EQ(view->window()->winId(), window);
  EXPECT_EQ(engine->size(), tab->webView()->size());
}

// Without the diagram library the views say what is missing, naming where it was looked for.
TEST_F(MermaidViewTest, AMissingOrBrokenDiagramLibraryIsNamed) {
  const orvel::test::ScopedEnvironment path("DIZUVAD_DIAGRAMS_PATH", "/nonexistent/dizuvad-diagrams.so");
  EXPECT_EQ(MermaidWebView::engineLibraryCandidates(), QStringList{"/nonexistent/dizuvad-diagrams.so"});
  auto missing = MermaidWebView::engineLoadFailure(MermaidWebView::engineLibraryCandidates());
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->contains("is missing")) << missing->toStdString();
  EXPECT_TRUE(missing->contains("/nonexistent/dizuvad-diagrams.so")) << missing->toStdString();
  QTemporaryDir folder;
  const QString notALibrary = folder.filePath("dizuvad-diagrams.so");
  std::ofstream(notALibrary.toStdString()) << "not a library";
  auto broken = MermaidWebView::engineLoadFailure({notALibrary});
  ASSERT_TRUE(broken);
  EXPECT_TRUE(broken->contains("could not be loaded")) << broken->toStdString();
  EXPECT_TRUE(broken->contains(notALibrary)) << broken->toStdString();
}

}  // namespace
}  // namespace orvel::testing
