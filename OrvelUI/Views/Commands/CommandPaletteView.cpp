#include "OrvelUI/Views/Commands/CommandPaletteView.h"

#include <QKeyEvent>
#include <QPointer>
#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "OrvelUI/Views/Shell/Localized.h"
#include "OrvelUI/Views/Shell/ThemeSymbols.h"

namespace orvel {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

CommandPaletteView::CommandPaletteView(std::vector<CommandPaletteEntry> entries, AskAI askAI, QWidget* parent)
    : QDialog(parent), entries_(std::move(entries)), askAI_(std::move(askAI)) {
  setObjectName("commandPaletteSheet");
  setWindowTitle(L("Command Palette"));
  setFixedWidth(460);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(6);
  auto* glass = new QLabel(this);
  glass->setPixmap(themeSymbol("magnifyingglass").pixmap(16, 16));
  row->addWidget(glass);
  search_ = new QLineEdit(this);
  search_->setObjectName("paletteSearch");
  search_->setFrame(false);
  search_->setPlaceholderText(L("Type a command\xE2\x80\xA6"));
  search_->installEventFilter(this);
  row->addWidget(search_, 1);
  layout->addLayout(row);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  layout->addWidget(divider);

  body_ = new QStackedWidget(this);
  list_ = new QListWidget(body_);
  list_->setObjectName("paletteList");
  list_->setMaximumHeight(320);
  list_->setFocusPolicy(Qt::NoFocus);
  body_->addWidget(list_);
  auto* empty = new QWidget(body_);
  auto* emptyLayout = new QVBoxLayout(empty);
  emptyLayout->setContentsMargins(24, 24, 24, 24);
  emptyLayout->setSpacing(8);
  progress_ = new QProgressBar(empty);
  progress_->setObjectName("paletteAsking");
  progress_->setRange(0, 0);
  progress_->setMaximumHeight(6);
  emptyLayout->addWidget(progress_);
  askButton_ = new QPushButton(empty);
  askButton_->setObjectName("paletteAskAI");
  askButton_->setIcon(themeSymbol("sparkles"));
  askButton_->setFlat(true);
  askButton_->setAutoDefault(false);
  connect(askButton_, &QPushButton::clicked, this, [this] { ask(); });
  emptyLayout->addWidget(askButton_, 0, Qt::AlignHCenter);
  emptyText_ = new QLabel(empty);
  emptyText_->setObjectName("paletteEmptyText");
  emptyText_->setAlignment(Qt::AlignCenter);
  emptyText_->setWordWrap(true);
  emptyLayout->addWidget(emptyText_);
  askHint_ = new QLabel(L("No matching commands \xE2\x80\x94 press Return to ask AI"), empty);
  askHint_->setObjectName("paletteAskHint");
  askHint_->setAlignment(Qt::AlignCenter);
  emptyLayout->addWidget(askHint_);
  body_->addWidget(empty);
  layout->addWidget(body_);

  connect(search_, &QLineEdit::textChanged, this, [this] { queryChanged(); });
  auto pick = [this](QListWidgetItem* item) {
    auto shown = filtered();
    auto row = static_cast<std::size_t>(list_->row(item));
    if (row < shown.size()) run(shown[row]);
  };
  connect(list_, &QListWidget::itemClicked, this, pick);
  connect(list_, &QListWidget::itemActivated, this, pick);
  connect(this, &QDialog::finished, this, [open = open_] { *open = false; });
  queryChanged();
  search_->setFocus();
}

CommandPaletteView::~CommandPaletteView() { *open_ = false; }

std::vector<CommandPaletteEntry> CommandPaletteView::filtered() const {
  std::vector<CommandPaletteEntry> shown;
  for (auto& entry : CommandPaletteEntries::matching(search_->text().toStdString(), entries_))
    if (entry.isEnabled) shown.push_back(std::move(entry));
  return shown;
}

void CommandPaletteView::queryChanged() {
  auto shown = filtered();
  selectedID_ = shown.empty() ? std::nullopt : std::optional(shown.front().id());
  aiMessage_.reset();
  redraw();
}

void CommandPaletteView::moveHighlight(int step) {
  auto shown = filtered();
  if (shown.empty()) return;
  int i = step > 0 ? -1 : 0;
  for (std::size_t k = 0; k < shown.size(); ++k)
    if (selectedID_ == shown[k].id()) i = static_cast<int>(k);
  int j = std::clamp(i + step, 0, static_cast<int>(shown.size()) - 1);
  selectedID_ = shown[static_cast<std::size_t>(j)].id();
  redraw();
}

void CommandPaletteView::choose() {
  auto shown = filtered();
  if (!shown.empty()) {
    auto chosen = shown.front();
    for (const auto& entry : shown)
      if (selectedID_ == entry.id()) chosen = entry;
    return run(chosen);
  }
  if (!search_->text().isEmpty()) ask();
}

// The command runs before the sheet closes.
void CommandPaletteView::run(const CommandPaletteEntry& entry) {
  if (ran_) return;  // a click that is also an activation runs once
  ran_ = true;
  if (entry.perform) entry.perform();
  reject();
}

void CommandPaletteView::ask() {
  if (isAsking_ || search_->text().isEmpty()) return;
  isAsking_ = true;
  aiMessage_.reset();
  redraw();
  std::string query = search_->text().toStdString();
  QPointer<CommandPaletteView> self(this);
  std::weak_ptr<bool> open = open_;
  auto isCurrent = [open] {
    auto alive = open.lock();
    return alive && *alive;
  };
  auto done = [self](PaletteAnswer answer) {
    if (!self) return;
    self->isAsking_ = false;
    if (answer.performed) return self->reject();
    self->aiMessage_ = answer.reply ? q(*answer.reply) : L("Couldn't find a matching action.");
    self->redraw();
  };
  if (askAI_)
    askAI_(query, isCurrent, done);
  else
    done(PaletteAnswer{});
}

void CommandPaletteView::redraw() {
  auto shown = filtered();
  list_->clear();
  for (const auto& entry : shown) {
    auto* item = new QListWidgetItem(q(entry.title) + QStringLiteral("    ") + q(entry.subtitle), list_);
    item->setData(Qt::UserRole, q(entry.action));
    item->setToolTip(q(entry.subtitle));
    if (selectedID_ == entry.id()) list_->setCurrentItem(item);
  }
  body_->setCurrentIndex(shown.empty() ? 1 : 0);
  QString query = search_->text();
  progress_->setVisible(shown.empty() && isAsking_);
  bool offersAsk = shown.empty() && !isAsking_ && !aiMessage_ && !query.isEmpty();
  askButton_->setVisible(offersAsk);
  askHint_->setVisible(offersAsk);
  askButton_->setText(L("Ask AI") + QStringLiteral(": ") + QChar(0x201C) + query + QChar(0x201D));
  if (isAsking_)
    emptyText_->setText(L("Asking AI\xE2\x80\xA6"));
  else if (aiMessage_)
    emptyText_->setText(*aiMessage_);
  else
    emptyText_->setText(query.isEmpty() ? L("No matching commands") : QString());
  emptyText_->setVisible(!emptyText_->text().isEmpty());
  adjustSize();
}

bool CommandPaletteView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Down: moveHighlight(1); return true;
      case Qt::Key_Up: moveHighlight(-1); return true;
      case Qt::Key_Return:
      case Qt::Key_Enter: choose(); return true;
      case Qt::Key_Escape: reject(); return true;
      default: break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace orvel
