/*
 * Fills the main area with one page at a time, chosen from the model's connection state. refresh()
 * gets a Choice from choose(), has make() build a page only when it differs from the one on show,
 * and otherwise leaves the page and what the user did in it alone. Buttons on the pages change the
 * model, the window state or call a command; a new page appears at the next refresh(). The
 * constructor calls refresh() itself, so the area has content from the start.
 */
#include "OrvelUI/Views/Commands/ShortcutKeys.h"
#include "OrvelUI/Views/Shell/WorkspaceDetailArea.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "OrvelUI/Models/KeyValue/KeyValueCommandPreview.h"
#include "OrvelUI/Views/KeyValue/KeyValueBrowserView.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/WindowCommands.h"
#include "OrvelUI/Views/Common/WindowViewState.h"
#include "OrvelUI/Views/Shell/WorkspacePane.h"

namespace orvel {

WorkspaceEmptyState::WorkspaceEmptyState(const QString& symbol, const QString& title, const QString& description,
                                         QWidget* parent)
    : QWidget(parent), symbol_(symbol) {
  setObjectName("emptyState");
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  auto* icon = new QLabel(this);
  icon->setPixmap(themeSymbol(symbol).pixmap(48, 48));
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);
  title_ = new QLabel(title, this);
  title_->setObjectName("emptyStateTitle");
  QFont font = title_->font();
  font.setBold(true);
  // Scales the title from the platform's own font size, so 10 points become 14.
  font.setPointSizeF(font.pointSizeF() * 1.4);
  title_->setFont(font);
  title_->setAlignment(Qt::AlignCenter);
  layout->addWidget(title_);
  description_ = new QLabel(description, this);
  description_->setObjectName("emptyStateDescription");
  // The description can be an error text from outside, so anything in it that looks like markup is
  // shown literally.
  description_->setTextFormat(Qt::PlainText);
  description_->setWordWrap(true);
  description_->setAlignment(Qt::AlignCenter);
  // Lets the user select and copy an error message.
  description_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette palette = description_->palette();
  // Takes the muted colour from the palette instead of a fixed value, so it fits the theme in use
  // when the page is built.
  palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
  description_->setPalette(palette);
  layout->addWidget(description_);
  actions_ = new QHBoxLayout();
  // Two stretches with nothing between them: addAction() puts its buttons in the gap, which keeps
  // the row centred.
  actions_->addStretch();
  actions_->addStretch();
  layout->addLayout(actions_);
  layout->addStretch();
}

QPushButton* WorkspaceEmptyState::addAction(const QString& objectName, const QString& text, const QString& toolTip,
                                            std::function<void()> action) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(objectName);
  button->setToolTip(toolTip);
  connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  // Inserts before the closing stretch. The first button finds two items and goes to index 1, the
  // second finds three and goes to index 2, so buttons stand in the order they were added.
  actions_->insertWidget(actions_->count() - 1, button);
  return button;
}

QString WorkspaceEmptyState::title() const { return title_->text(); }
QString WorkspaceEmptyState::description() const { return description_->text(); }
QString WorkspaceEmptyState::symbol() const { return symbol_; }

WorkspaceDetailArea::WorkspaceDetailArea(WindowContext window, QWidget* parent)
    : QWidget(parent), window_(std::move(window)), stack_(new QStackedLayout(this)) {
  setObjectName("detailContent");
  refresh();
}

WorkspacePaneContainer* WorkspaceDetailArea::panes() const {
  // The cast relies on make() building a WorkspacePaneContainer for this mode and on refresh()
  // setting mode_ and content_ together.
  return mode_ == Mode::panes ? static_cast<WorkspacePaneContainer*>(content_) : nullptr;
}

bool WorkspaceDetailArea::isSearchStore() const {
  const auto& session = window_.model->connection().dataSourceSession();
  return session && session->kind == DataSourceKind::search;
}

WorkspaceDetailArea::Choice WorkspaceDetailArea::choose() const {
  const auto& model = *window_.model;
  // The order of these tests is the priority of the pages. An error comes first, even over a
  // session that is still open; that session is only noted in the Choice, so that the error page
  // can offer a way back.
  if (model.connection().errorMessage())
    return {Mode::connectionError, *model.connection().errorMessage(), model.connection().hasOpenSession(),
            std::nullopt};
  if (model.connection().isConnecting()) return {Mode::connecting, {}, false, std::nullopt};
  // The session's id goes into the Choice that refresh() compares, so a change to another
  // key-value store can be told apart from a refresh of the same one.
  if (model.connection().keyValueSession()) return {Mode::keyValue, {}, false, model.connection().keyValueSession()->id};
  // Either kind of session is enough to go on; the page for no connection needs both to be
  // missing.
  if (!model.connection().session() && !model.connection().dataSourceSession())
    return {Mode::noConnection, {}, false, std::nullopt};
  // The hint is part of the Choice. For SQL it names the shortcut as currently resolved, so a
  // changed key binding gives a different text and with it a new page.
  if (model.tabs().tabs().empty()) {
    return {
        Mode::noTabs,
        model.connection().dataSourceSession()
            ? (isSearchStore() ? L("Pick an index from the sidebar") : L("Pick a collection from the sidebar"))
                  .toStdString()
            : L("Pick a table from the sidebar, or open an SQL tab (%@)",
                nativeText(keySequence(ShortcutStore(window_.commands.defaults()).resolved(ShortcutAction::newSQLTab))))
                  .toStdString(),
        false, std::nullopt};
  }
  return {Mode::panes, {}, false, std::nullopt};
}

QWidget* WorkspaceDetailArea::makeConnectionError(const Choice& choice) {
  // The error text is shown as it is, not looked up.
  auto* page = new WorkspaceEmptyState("exclamationmark.triangle", L("Connection Error"),
                                       QString::fromStdString(choice.text), this);
  const auto& connection = window_.model->connection();
  std::weak_ptr<WorkspaceViewModel> weak = window_.model;
  auto* commands = &window_.commands;
  // The profile and the file path are copied because the buttons use them later, when the model's
  // record of the failure may have changed.
  auto profile = connection.failedProfile();
  auto file = connection.failedConnect() ? connection.failedConnect()->filePath : std::nullopt;
  if (profile || file) {
    // The profile as stored when Retry is pressed: it may have been edited since.
    page->addAction("retryConnectButton", L("Retry"), L("Try to connect again"), [weak, commands, profile, file] {
      auto model = weak.lock();
      if (!model) return;
      // Falls back step by step: the profile as stored now, then the copy taken when the page was
      // built, then the file path. A failure that has only a file reaches the last step.
      if (auto stored = model->connection().failedProfile()) return commands->connectProfile(*stored);
      if (profile) return commands->connectProfile(*profile);
      if (file) commands->openSQLiteFile(QString::fromStdString(*file));
    });
  }
  // A failed file without a profile has no settings to edit, so it gets Retry but not this button.
  if (profile) {
    auto* state = &window_.state;
    page->addAction("editProfileButton", L("Edit Profile\xE2\x80\xA6"), L("Change the connection's settings"),
                    [state, profile] { state->setConnectionSheetTarget(ConnectionSheetTarget::edit(*profile)); });
  }
  if (choice.keepsSession) {
    page->addAction("backToSessionButton", L("Back to %@", QString::fromStdString(connection.connectionTitle())),
                    L("Go back to the connection that is still open"), [weak] {
                      // Once the error is cleared, choose() no longer stops at its first test and
                      // the next refresh() can reach the open session.
                      if (auto model = weak.lock()) model->connection().dismissConnectError();
                    });
  }
  return page;
}

void WorkspaceDetailArea::refresh() {
  Choice choice = choose();
  // Rebuilding on each refresh would lose scroll positions, selections and typed text, so an equal
  // Choice keeps the present widget.
  if (shown_ != choice) {
    QWidget* next = make(choice);
    // The new page is in place before the old one leaves, so the stack is not empty in between.
    stack_->addWidget(next);
    stack_->setCurrentWidget(next);
    if (content_) {
      stack_->removeWidget(content_);
      // removeWidget() does not delete the page. Deletion is put off because a refresh can start
      // from a click on a button of this very page, whose handler is then still running.
      content_->deleteLater();
    }
    content_ = next;
    mode_ = choice.mode;
    shown_ = choice;
  }
  // Tabs can change while the Choice stays the same, so the container is refreshed on each pass,
  // including the one that has just created it.
  if (auto* container = panes()) container->refresh();
}

QWidget* WorkspaceDetailArea::make(const Choice& choice) {
  switch (choice.mode) {
    case Mode::connectionError: return makeConnectionError(choice);
    case Mode::connecting: {
      auto* page = new QWidget(this);
      page->setObjectName("connectingIndicator");
      auto* layout = new QVBoxLayout(page);
      layout->addStretch();
      auto* spinner = new QProgressBar(page);
      // Equal limits of 0 make Qt show a busy bar without a percentage.
      spinner->setRange(0, 0);
      spinner->setMaximumWidth(160);
      layout->addWidget(spinner, 0, Qt::AlignHCenter);
      auto* label = new QLabel(L("Connecting\xE2\x80\xA6"), page);
      label->setObjectName("connectingLabel");
      layout->addWidget(label, 0, Qt::AlignHCenter);
      // A server that does not answer would hold the window for the whole time-out.
      auto* cancel = new QPushButton(L("Cancel"), page);
      cancel->setObjectName("cancelConnectButton");
      cancel->setToolTip(window_.model->connection().hasOpenSession() ? L("Stop connecting and go back")
                                                                      : L("Stop connecting"));
      std::weak_ptr<WorkspaceViewModel> weak = window_.model;
      // The page is the context object, so the connection goes away when the page is deleted.
      connect(cancel, &QPushButton::clicked, page, [weak] {
        if (auto model = weak.lock()) model->connection().abandonConnect();
      });
      layout->addWidget(cancel, 0, Qt::AlignHCenter);
      layout->addStretch();
      return page;
    }
    case Mode::keyValue: {
      // Dereferenced unchecked: choose() returns this mode only when a key-value session is there,
      // and make() runs right after it.
      const auto& session = *window_.model->connection().keyValueSession();
      std::weak_ptr<WorkspaceViewModel> weak = window_.model;
      KeyValueBrowserActions actions;
      // Each action reads the model when it runs; the browser may outlive a disconnect.
      actions.onScan = [weak](const std::string& pattern, const std::optional<std::string>& cursor,
                              std::function<void(KeyValueScanPage)> done, KeyValueBrowserActions::Failed failed) {
        if (auto model = weak.lock())
          model->dataSources().scanKeys(pattern, cursor, std::move(done), std::move(failed));
      };
      actions.onGet = [weak](const std::string& key, std::function<void(KeyValueValue)> done,
                             KeyValueBrowserActions::Failed failed) {
        if (auto model = weak.lock()) model->dataSources().getKeyValue(key, std::move(done), std::move(failed));
      };
      actions.onTTL = [weak](const std::string& key, std::function<void(std::optional<double>)> done) {
        if (auto model = weak.lock()) model->dataSources().keyTTL(key, std::move(done));
      };
      // The preview is worked out from the change set alone, so it needs no model and works after
      // a disconnect.
      actions.preview = [](const KeyValueChangeSet& change) { return KeyValueCommandPreview::render(change); };
      actions.onWrite = [weak](const KeyValueChangeSet& change, KeyValueBrowserActions::TextDone done) {
        if (auto model = weak.lock()) model->dataSources().writeKeyValue(change, std::move(done));
      };
      // Read once when the browser is built, like the capabilities and the database below; a later
      // change in the session does not reach this value.
      actions.writesAsk = session.isProduction;
      actions.onSelectDatabase = [weak](int number, KeyValueBrowserActions::TextDone done) {
        if (auto model = weak.lock()) model->dataSources().selectKeyValueDatabase(number, std::move(done));
      };
      auto* browser = new KeyValueBrowserView(session.capabilities, session.database, std::move(actions), this);
      browser->setObjectName("keyValueBrowser");
      return browser;
    }
    case Mode::noConnection:
      // Both shortcuts go in through one arg() call, which fills %1 and %2 in a single pass, so a
      // percent sign within a shortcut's text is not mistaken for a placeholder.
      return new WorkspaceEmptyState("cylinder.split.1x2", L("No connection"),
                                     L("Create a connection (%1) or open a SQLite file (%2)")
                                         .arg(nativeText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)),
                                              nativeText(QKeySequence(Qt::CTRL | Qt::Key_O))),
                                     this);
    // The title makes the same three-way split as the hint from choose(), so the two have to be
    // changed together.
    case Mode::noTabs:
      // A document or vector store holds collections, a search store indexes.
      return new WorkspaceEmptyState("tablecells",
                                     !window_.model->connection().dataSourceSession() ? L("Select a table")
                                     : isSearchStore()                                ? L("Select an index")
                                                                                      : L("Select a collection"),
                                     QString::fromStdString(choice.text), this);
    case Mode::panes:
      return new WorkspacePaneContainer(window_, this);
  }
  // Reached only for a mode outside the cases above; the blank widget gives refresh() a valid page
  // to put in the stack.
  return new QWidget(this);
}

}  // namespace orvel
