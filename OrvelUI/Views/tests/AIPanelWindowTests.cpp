// The assistant's panel in the window and its settings: nothing cut at the default size,
// the toolbar opening the panel on the window's connection, a message sent again when the
// network returns, the connection's options in the settings menu, and a typed report
// confirmed on its card.
#include "AIPanelViewFixture.h"
#include "OrvelUI/Views/Assistant/AIToolDisplay.h"
#include "OrvelDriverRedis/RedisDriver.h"
#include "OrvelKeyValueKit/KeyValueRegistry.h"
#include "OrvelPlatform/testing/TestEnvironment.h"
#include "OrvelUI/Views/Shell/TabStrip.h"
#include "OrvelUI/Views/Table/TableTabView.h"
#include "OrvelUI/Views/Shell/WorkspacePane.h"

namespace orvel::testing {
namespace {

class AIPanelInWindow : public WindowShellTest {
 protected:
  // The window at its default size with the assistant's panel installed (not yet open).
  std::shared_ptr<AIPanelController> showWithPanel() {
    auto controller =
        AIPanelController::make({[] { return std::string(); }, [] {}}, "http://127.0.0.1:9/", model->store());
    view->installAIPanel(controller);
    view->resize(1240, 800);
    view->show();
    settle();
    return controller;
  }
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

// Every control showing a symbol shows the same icon: each of its sizes is drawn once into
// the shared pixmap cache, not once more for every control made as the window's parts are
// made again at every connect and disconnect.
TEST(ThemeSymbols, ASymbolIsOneIconSharedByEveryControl) {
  for (const char* name : {"tablecells", "lock.fill", "chevron.down"}) {
    SCOPED_TRACE(name);
    const auto first = themeSymbol(name);
    const auto again = themeSymbol(name);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    EXPECT_EQ(first.pixmap(12, 12).cacheKey(), again.pixmap(12, 12).cacheKey());
  }
  EXPECT_NE(themeSymbol("tablecells").cacheKey(), themeSymbol("lock.fill").cacheKey());
}

// A tool row shows its tool's symbol: every tool the chat names, and the fallback for one it
// does not, has an icon.
TEST(ThemeSymbols, EveryToolRowHasAnIcon) {
  for (const char* tool : {"get_schema", "run_sql", "explain_query", "simulate_impact", "get_daily_review",
                           "list_skills", "open_tab", "no_such_tool"}) {
    SCOPED_TRACE(tool);
    EXPECT_TRUE(knownSymbols().contains(AIToolDisplay::systemImage(tool))) << AIToolDisplay::systemImage(tool).toStdString();
  }
}

// At its default size, with a connection open and the assistant beside it, nothing in the
// window is cut and every button names itself.
TEST_F(AIPanelInWindow, AtTheDefaultSizeNoTextIsCutAndEveryButtonShowsAnIconOrAText) {
  auto controller = showWithPanel();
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
  // The chat's own commands join the header once the assistant is ready: all of it still fits.
  auto* consent = view->aiPanel()->findChild<QPushButton*>("aiGiveConsent");
  ASSERT_TRUE(consent && consent->isVisible());
  consent->click();
  settle();
  keepScreenshot("window-assistant-ready");
  EXPECT_EQ(cutTexts(), std::vector<std::string>());
  EXPECT_EQ(unnamedButtons(), std::vector<std::string>());
  for (auto* name : {"aiPanelMark", "aiPanelTitle", "aiHistoryToggle", "aiNewChat", "aiSettings", "aiPanelClose"}) {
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
  pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, kPatience);
}

// With two editor panes and the assistant beside them, at the window's default size, the
// panel's title, the sidebar's filter chips and field, and both panes show whole: the
// sidebar gives way, its chips taking a second line, whichever opens first.
class AIPanelBesideTwoPanes : public AIPanelInWindow {
 protected:
  void openBoth(bool panelFirst) {
    auto controller = showWithPanel();
    openDatabase(makeDatabase("shop.sqlite", "CREATE TABLE orders (id INTEGER PRIMARY KEY, total REAL);"));
    ASSERT_TRUE(pumpUntil([&] { return controller->isBuilt() && !model->connection().objects().empty(); }));
    view->state().setSidebarTab(SidebarTab::objects);
    model->tabs().newEditorTab("SELECT 1", std::string("A"));
    settle();
    auto openPanel = [&] {
      view->toolbar()->aiButton()->click();
      settle();
      auto* consent = view->aiPanel()->findChild<QPushButton*>("aiGiveConsent");
      ASSERT_TRUE(consent && consent->isVisible());
      consent->click();
      settle();
    };
    if (panelFirst) openPanel();
    auto panes = view->findChildren<WorkspacePane*>();
    ASSERT_EQ(panes.size(), 1);
    panes.front()->tabStrip()->splitRightButton()->click();
    settle();
    if (!panelFirst) openPanel();
    ASSERT_EQ(view->findChildren<WorkspacePane*>().size(), 2);
    ASSERT_TRUE(view->aiPanel()->findChild<QWidget*>("aiNewChat")->isVisibleTo(view.get()));  // the ready header
    shot_ = panelFirst ? "window-assistant-then-two-panes" : "window-two-panes-then-assistant";
  }
  // Where the widget lies in `within`.
  static QRect placed(QWidget* widget, QWidget* within) {
    return {widget->mapTo(within, QPoint(0, 0)), widget->size()};
  }
  // Wholly inside what holds it, at no less than the width it asks for.
  static bool whole(QWidget* widget, QWidget* within) {
    return within->rect().contains(placed(widget, within)) && widget->width() >= widget->sizeHint().width();
  }
  // Both panes at no less than their least width, beside the panel and inside the window.
  bool panesFit() {
    for (auto* pane : view->findChildren<WorkspacePane*>())
      if (pane->width() < WorkspacePane::minimumWidth || !view->rect().contains(placed(pane, view.get())) ||
          placed(pane, view.get()).intersects(placed(view->aiPanel(), view.get())))
        return false;
    return true;
  }
  void expectAllWhole() {
    QWidget* panel = view->aiPanel();
    // The splitters give way one after the other.
    EXPECT_TRUE(pumpUntil([&] { return panesFit(); }));
    keepScreenshot(shot_);
    auto* title = panel->findChild<QLabel*>("aiPanelTitle");
    ASSERT_TRUE(title);
    EXPECT_TRUE(whole(title, panel)) << title->width() << " of " << title->sizeHint().width();
    for (auto* button : title->parentWidget()->findChildren<QAbstractButton*>())
      if (button->isVisibleTo(view.get())) EXPECT_TRUE(whole(button, panel)) << button->objectName().toStdString();
    EXPECT_TRUE(view->rect().contains(placed(panel, view.get())));
    int chips = 0;
    for (auto* chip : view->sidebar()->findChildren<QToolButton*>()) {
      if (!chip->objectName().startsWith("filter_") || !chip->isVisibleTo(view.get())) continue;
      ++chips;
      EXPECT_TRUE(whole(chip, view->sidebar())) << chip->text().toStdString();
    }
    EXPECT_EQ(chips, 5);
    auto* filter = view->sidebar()->findChild<QLineEdit*>("objectSearch");
    ASSERT_TRUE(filter && filter->isVisibleTo(view.get()));
    EXPECT_TRUE(view->sidebar()->rect().contains(placed(filter, view->sidebar())));
    EXPECT_GE(filter->width(), filter->fontMetrics().horizontalAdvance(filter->placeholderText()));
    view.reset();
    pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, std::chrono::seconds(30));
  }
  const char* shot_ = "";
};

TEST_F(AIPanelBesideTwoPanes, SplitFirstThenTheAssistant) {
  openBoth(false);
  // The settings button, without the arrow of a menu button, still opens its menu.
  auto* menu = qobject_cast<AIPanelView*>(view->aiPanel())->settingsMenu();
  view->aiPanel()->findChild<QPushButton*>("aiSettings")->click();
  EXPECT_TRUE(pumpUntil([&] { return menu->isVisible(); }));
  menu->close();
  expectAllWhole();
}

TEST_F(AIPanelBesideTwoPanes, TheAssistantFirstThenTheSplit) {
  openBoth(true);
  expectAllWhole();
}

// Where a button's text and its menu's arrow are drawn: the ink of the button as it is, and
// of the button with no text (its arrow alone). Their bounding boxes, in the button.
struct TextAndArrow {
  QRect text, arrow;
};
TextAndArrow inkOf(QToolButton* button) {
  auto ink = [](const QImage& image, const QImage* without) {
    const QRgb background = image.pixel(0, 0);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        auto dark = [&](const QImage& from) { return qGray(from.pixel(x, y)) < qGray(background) - 60; };
        if (dark(image) && !(without && dark(*without))) box |= QRect(x, y, 1, 1);
      }
    return box;
  };
  const QString text = button->text();
  const QSize size = button->size();
  const QImage whole = button->grab().toImage();
  button->setText(QString());
  button->resize(size);
  const QImage arrowOnly = button->grab().toImage();
  button->setText(text);
  button->resize(size);
  return {ink(whole, &arrowOnly), ink(arrowOnly, nullptr)};
}

// In two panes beside the assistant, at the window's default size, each pane's query
// toolbar shows all it holds whole, with a transaction open as without one, and the row
// limit's arrow keeps clear of its last digit.
TEST_F(AIPanelBesideTwoPanes, EachPanesToolbarShowsItsLimitAndTransactionWhole) {
  openBoth(false);
  ASSERT_TRUE(pumpUntil([&] { return panesFit(); }));
  auto toolbars = [&] {
    std::vector<QWidget*> found;
    for (auto* pane : view->findChildren<WorkspacePane*>())
      for (auto* toolbar : pane->findChildren<QWidget*>("queryTabToolbar"))
        if (toolbar->isVisibleTo(view.get())) found.push_back(toolbar);
    return found;
  };
  for (bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction);
    if (inTransaction) {
      auto* toolbar = toolbars().front();
      toolbar->findChild<QCheckBox*>("autoCommitCheckbox")->click();
      toolbar->findChild<QToolButton*>("runButton")->click();
      ASSERT_TRUE(pumpUntil([&] {
        for (auto* t : toolbars())
          if (!t->findChild<QWidget*>("inTransactionIndicator")->isVisibleTo(view.get())) return false;
        return true;
      }));
      settle();
      keepScreenshot("window-two-panes-in-transaction");
    }
    ASSERT_EQ(toolbars().size(), 2u);
    for (auto* toolbar : toolbars()) {
      auto* pane = toolbar->parentWidget();
      for (auto* item : toolbar->findChildren<QWidget*>()) {
        if (!item->isVisibleTo(view.get())) continue;
        if (!qobject_cast<QAbstractButton*>(item) && !qobject_cast<QLabel*>(item)) continue;
        const QRect placed(item->mapTo(pane, QPoint(0, 0)), item->size());
        EXPECT_TRUE(pane->rect().contains(placed)) << item->objectName().toStdString();
        EXPECT_GE(item->width(), item->sizeHint().width()) << item->objectName().toStdString();
      }
      auto* limit = toolbar->findChild<QToolButton*>("autoLimitButton");
      ASSERT_TRUE(limit);
      const auto ink = inkOf(limit);
      ASSERT_FALSE(ink.arrow.isEmpty());
      ASSERT_FALSE(ink.text.isEmpty());
      EXPECT_FALSE(ink.text.intersects(ink.arrow))
          << "text " << ink.text.left() << ".." << ink.text.right() << ", arrow " << ink.arrow.left() << ".."
          << ink.arrow.right() << " in " << limit->width();
    }
  }
  view.reset();
  pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, std::chrono::seconds(30));
}

// A table tab beside the assistant, at the window's default size: its toolbar's buttons
// and its row count show whole, within the tab.
TEST_F(AIPanelInWindow, ATableTabBesideThePanelShowsItsButtonsWhole) {
  auto controller = showWithPanel();
  openDatabase(makeDatabase("shop.sqlite", "CREATE TABLE orders (id INTEGER PRIMARY KEY, total REAL);"));
  ASSERT_TRUE(pumpUntil([&] { return controller->isBuilt() && !model->connection().objects().empty(); }));
  view->state().setSidebarTab(SidebarTab::objects);
  for (const auto& object : model->connection().objects())
    if (object.name == "orders") view->open(object);
  view->toolbar()->aiButton()->click();
  settle();
  auto* consent = view->aiPanel()->findChild<QPushButton*>("aiGiveConsent");
  ASSERT_TRUE(consent && consent->isVisible());
  consent->click();
  TableTabView* tab = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    for (auto* t : view->findChildren<TableTabView*>())
      if (t->isVisibleTo(view.get())) tab = t;
    return tab && !tab->findChild<QLabel*>("tableRowCount")->text().isEmpty();
  }));
  settle();
  keepScreenshot("window-table-beside-assistant");
  int buttons = 0;
  for (auto* item : tab->findChildren<QWidget*>()) {
    if (!item->isVisibleTo(view.get())) continue;
    if (!qobject_cast<QPushButton*>(item) && item->objectName() != "tableRowCount") continue;
    buttons += qobject_cast<QPushButton*>(item) != nullptr;
    const QRect placed(item->mapTo(tab, QPoint(0, 0)), item->size());
    EXPECT_TRUE(tab->rect().contains(placed)) << item->objectName().toStdString();
    EXPECT_GE(item->width(), item->sizeHint().width()) << item->objectName().toStdString();
  }
  EXPECT_GE(buttons, 7);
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
  pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, kPatience);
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
  // The watch starts on the main actor and first reports what this machine says; the
  // test's own reports must come after that one, or it overwrites them.
  loop->runPending();
  panel->findChild<QAbstractButton*>("aiGiveConsent")->click();
  monitor->report(QNetworkInformation::Reachability::Disconnected);
  ASSERT_TRUE(settled());
  type("are you there?");
  auto session = controller->aiSession();
  ASSERT_TRUE(session);
  // The service drops the reply; the session hears of it when the transfer ends, which
  // settled() does not wait for.
  ASSERT_TRUE(pumpUntil([&] { return session->isWaitingForNetwork(); }))
      << child<QLabel>("aiErrorText")->text().toStdString();
  ASSERT_TRUE(settled());
  EXPECT_TRUE(child<QWidget>("aiErrorBar")->isVisible());
  EXPECT_EQ(child<QLabel>("aiErrorText")->text(), "Waiting for the network; the message is sent again when it returns.");
  monitor->report(QNetworkInformation::Reachability::Disconnected);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(session->isWaitingForNetwork());
  monitor->report(QNetworkInformation::Reachability::Online);
  ASSERT_TRUE(
      pumpUntil([&] { return !session->transcript().empty() && session->transcript().back().text == "Back again."; }));
  settled();
  EXPECT_FALSE(session->isWaitingForNetwork());
  EXPECT_FALSE(child<QWidget>("aiErrorBar")->isVisible());
}

// With the network up, a service that drops the connection is named in the bar, which says
// it did not answer (it had the request, so not that the message was not sent); Retry sends
// it once, and the bar goes with the answer.
TEST_F(AIPanelViewTest, AMessageTheServiceDidNotTakeIsNamedAndSentAgainOnRetry) {
  // The client tries a dropped keep-alive connection once more by itself: both tries drop.
  AgentServiceFixture fixture(
      {messages({dropReply(), dropReply(), sseReply({delta("Here now."), kComplete}, legacy())})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("are you there?");
  ASSERT_TRUE(settled());
  auto session = controller->aiSession();
  ASSERT_TRUE(pumpUntil([&] { return child<QWidget>("aiErrorBar")->isVisible(); }));
  EXPECT_FALSE(session->isWaitingForNetwork());
  const auto text = child<QLabel>("aiErrorText")->text().toStdString();
  const std::string address = fixture.baseURL().substr(fixture.baseURL().find("://") + 3);
  EXPECT_NE(text.find("AI Server was lost. Check the AI Backend Service (" + address.substr(0, address.find('/'))),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("The service did not answer the message.")) << text;
  EXPECT_EQ(text.find("not sent"), std::string::npos) << text;
  EXPECT_EQ(text.find("Waiting for the network"), std::string::npos) << text;
  ASSERT_TRUE(child<QAbstractButton>("aiRetryUnsent")->isVisible());
  click("aiRetryUnsent");
  ASSERT_TRUE(pumpUntil([&] {
    return !session->isStreaming() && !session->transcript().empty() && session->transcript().back().text == "Here now.";
  }));
  ASSERT_TRUE(settled());
  QApplication::processEvents();
  EXPECT_FALSE(child<QWidget>("aiErrorBar")->isVisible());
  EXPECT_FALSE(child<QAbstractButton>("aiRetryUnsent")->isVisible());
  // The message shows once.
  ASSERT_EQ(session->transcript().size(), 2u);
  EXPECT_EQ(session->transcript()[0].text, "are you there?");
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

// On a key-value store the panel does not claim there is no connection: it says the
// assistant does not serve such stores, and what it works with; closed, it is "No connection" again.
TEST_F(AIPanelInWindow, OnAKeyValueStoreThePanelSaysWhatTheAssistantWorksWith) {
  KeyValueRegistry::registerDriver<RedisDriver>();
  auto controller =
      AIPanelController::make({[] { return std::string(); }, [] {}}, "http://127.0.0.1:9/", model->store());
  view->installAIPanel(controller);
  view->state().setShowAIPanel(true);
  view->show();
  settle();
  auto* text = view->aiPanel()->findChild<QLabel*>("aiNoConnectionText");
  ASSERT_TRUE(text);
  const std::string noConnection = "No connection\n\nConnect to a database to use the AI assistant.";
  EXPECT_EQ(text->text().toStdString(), noConnection);

  ConnectionProfile profile;
  profile.id = Uuid::random();
  profile.driverID = "redis";
  profile.name = "Cache";
  profile.host = requiredEnv("DIZUVAD_TEST_REDIS_HOST");
  profile.port = std::atoi(requiredEnv("DIZUVAD_TEST_REDIS_PORT").c_str());
  profile.tlsMode = "disable";
  bool done = false;
  model->connection().connectKeyValue(profile, false, [&] { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  ASSERT_TRUE(model->connection().keyValueSession()) << model->connection().errorMessage().value_or("");
  settle();
  EXPECT_EQ(controller->availability(), AIPanelController::Availability::noConnection);
  EXPECT_TRUE(text->isVisibleTo(view.get()));
  EXPECT_EQ(text->text().toStdString(), "Not available for key-value stores\n\nThe AI assistant works with SQL databases and with "
                          "document, search and vector stores.");

  model->connection().disconnect();
  settle();
  ASSERT_FALSE(model->connection().keyValueSession());
  EXPECT_EQ(text->text().toStdString(), noConnection);
  view.reset();
  pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, kPatience);
}

}  // namespace
}  // namespace orvel::testing
