#include "OrvelUI/Views/Assistant/AIPanelView.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>

#include "OrvelPlatform/UserDefaults.h"
#include "OrvelUI/Views/Assistant/AIServiceSettingsDialog.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

QWidget* AIPanelView::makeHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  auto* mark = new QLabel(header);
  mark->setObjectName("aiPanelMark");
  {
    // The mark in the accent colour, whatever colour the icon theme drew it in.
    QPixmap sparkles = themeSymbol(QStringLiteral("sparkles")).pixmap(14, 14);
    QPainter tint(&sparkles);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(sparkles.rect(), OrvelTheme::accent().resolve(this));
    tint.end();
    mark->setPixmap(sparkles);
  }
  row->addWidget(mark);
  // The product's name: the one text of the panel that is not translated.
  auto* title = new QLabel(QStringLiteral("DizuvAD Assistant"), header);
  title->setObjectName("aiPanelTitle");
  title->setFont(OrvelTheme::Typeface::ui(11, QFont::DemiBold));
  // The title keeps its whole width (the panel is never narrower than its header); the
  // header's actions are icons with tooltips, so that all of it fits the panel.
  title->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  row->addWidget(title);
  row->addStretch();
  auto iconOnly = [](QPushButton* button, const char* symbol, const QString& name) {
    setSymbol(button, QString::fromLatin1(symbol));
    button->setText(QString());
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setFlat(true);
  };
  historyToggle_ = new QPushButton(header);
  iconOnly(historyToggle_, "clock.arrow.circlepath", L("History"));
  historyToggle_->setObjectName("aiHistoryToggle");
  historyToggle_->setCheckable(true);
  historyToggle_->setAutoDefault(false);
  connect(historyToggle_, &QPushButton::toggled, this, [this](bool on) {
    history_->setVisible(on);
    if (on) controller_->refreshThreads(false);
  });
  auto* settings = new QPushButton(header);
  settings_ = settings;
  iconOnly(settings, "gearshape.2", L("Settings"));
  settings->setObjectName("aiSettings");
  settings->setAutoDefault(false);
  settingsMenu_ = new QMenu(settings);
  settingsMenu_->setObjectName("aiSettingsMenu");
  autoApproveAction_ = settingsMenu_->addAction(L("Auto-run safe SELECTs"));
  autoApproveAction_->setObjectName("aiAutoRunSelects");
  autoApproveAction_->setCheckable(true);
  connect(autoApproveAction_, &QAction::triggered, this, [this](bool on) { controller_->setAutoApproveSelects(on); });
  sampleRowsAction_ = settingsMenu_->addAction(L("Allow sending sample rows"));
  sampleRowsAction_->setObjectName("aiAllowSampleRows");
  sampleRowsAction_->setCheckable(true);
  connect(sampleRowsAction_, &QAction::triggered, this, [this](bool on) { controller_->setAllowSampleRows(on); });
  settingsMenu_->addSeparator();
  // "Explain like I'm…": the stored values are not translated.
  auto* detail = settingsMenu_->addMenu(L("Explain like I'm…"));
  detail->setObjectName("aiDetailLevelMenu");
  auto* levels = new QActionGroup(detail);
  for (auto [label, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Default", ""}, {"a beginner", "beginner"}, {"an intermediate developer", "intermediate"},
           {"an advanced developer", "advanced"}, {"a DBA", "dba"}}) {
    auto* level = detail->addAction(L(label));
    level->setCheckable(true);
    level->setData(QString::fromLatin1(value));
    levels->addAction(level);
    connect(level, &QAction::triggered, this,
            [value] { UserDefaults::standard().set(AIPanelView::detailLevelKey, std::string(value)); });
  }
  connect(detail, &QMenu::aboutToShow, this, [detail] {
    const QString current = QString::fromStdString(UserDefaults::standard().stringValue(detailLevelKey));
    for (auto* level : detail->actions()) level->setChecked(level->data().toString() == current);
  });
  mcpSeparator_ = settingsMenu_->addSeparator();
  mcpMenu_ = settingsMenu_->addMenu(L("MCP servers"));
  mcpMenu_->setObjectName("aiMCPServersMenu");
  mcpMenu_->setToolTipsVisible(true);  // a refused entry says why
  connect(mcpMenu_, &QMenu::aboutToShow, this, &AIPanelView::refreshMCPMenu);
  settingsMenu_->addSeparator();
  enabledAction_ = settingsMenu_->addAction(L("Turn AI off for this connection"));
  enabledAction_->setObjectName("aiTurnOff");
  connect(enabledAction_, &QAction::triggered, this, [this] { controller_->setEnabledForConnection(false); });
  settingsMenu_->addSeparator();
  auto* service = settingsMenu_->addAction(L("Agent Service…"));
  service->setObjectName("aiServiceAction");
  connect(service, &QAction::triggered, this, [this] {
    if (!serviceSettings_) return;
    auto* dialog = new AIServiceSettingsDialog(serviceSettings_, controller_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
  });
  // Opened on a click rather than set as the button's menu, which would add its arrow to
  // the header's width.
  connect(settings, &QPushButton::clicked, this,
          [this, settings] { settingsMenu_->popup(settings->mapToGlobal(QPoint(0, settings->height()))); });
  auto* newChat = new QPushButton(header);
  iconOnly(newChat, "square.and.pencil", L("New Chat"));
  newChat->setObjectName("aiNewChat");
  newChat->setAutoDefault(false);
  newChat_ = newChat;
  connect(newChat, &QPushButton::clicked, this, [this] { controller_->newChat(); });
  auto* close = new SharedIconButton("xmark", L("Close AI Assistant"), IconButtonStyle{11, false, false}, header);
  close->setObjectName("aiPanelClose");
  close->setLabelStyle({false});
  connect(close, &QAbstractButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  row->addWidget(historyToggle_);
  row->addWidget(newChat);
  row->addWidget(settings);
  row->addWidget(close);
  return header;
}

namespace {

// The whole command a server runs, as a shell would take it: an argument with a space, a
// quote or nothing in it is quoted, so the user sees where each one begins and ends.
QString commandLine(const MCPServerManifest& server) {
  auto quoted = [](const std::string& word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    QString text = QString::fromStdString(word);
    if (plain.match(text).hasMatch()) return text;
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
  };
  QStringList words{quoted(server.command)};
  for (const auto& arg : server.args) words << quoted(arg);
  return words.join(QLatin1Char(' '));
}

}  // namespace

// One switch per allowed tool server, on when the connection has it enabled, with the whole
// command it runs as its tooltip, then each entry the list could not use, greyed out with
// its reason as the tooltip. The switches are made again only when the list changes: a
// switch's own click must not delete it.
void AIPanelView::refreshMCPMenu() {
  std::vector<std::string> ids;
  for (const auto& server : controller_->mcpAllowlist()) ids.push_back(server.id);
  for (const auto& problem : controller_->mcpAllowlistProblems())
    ids.push_back("refused:" + problem.entry + "\n" + problem.reason);
  if (ids != mcpMenuIDs_) {
    mcpMenuIDs_ = ids;
    mcpMenu_->clear();
    for (const auto& server : controller_->mcpAllowlist()) {
      // The name, and the program that will run: the path the command resolved to.
      auto* toggle = mcpMenu_->addAction(QString::fromStdString(server.name) + QStringLiteral(" — ") +
                                         QString::fromStdString(server.command));
      toggle->setObjectName(QString::fromStdString("aiMCPServer:" + server.id));
      toggle->setToolTip(commandLine(server));
      toggle->setData(QString::fromStdString(server.id));
      toggle->setCheckable(true);
      connect(toggle, &QAction::triggered, this,
              [this, id = server.id](bool on) { controller_->setMCPServer(id, on); });
    }
    for (const auto& problem : controller_->mcpAllowlistProblems()) {
      auto* refused = mcpMenu_->addAction(L("%@ — not usable", QString::fromStdString(problem.entry)));
      refused->setObjectName(QString::fromStdString("aiMCPRefused:" + problem.entry));
      refused->setToolTip(QString::fromStdString(problem.reason));
      refused->setEnabled(false);
    }
  }
  for (auto* toggle : mcpMenu_->actions())
    if (toggle->isCheckable())
      toggle->setChecked(controller_->enabledMCPServers().contains(toggle->data().toString().toStdString()));
}

}  // namespace orvel
