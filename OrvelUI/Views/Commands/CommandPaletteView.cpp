/*
 * Filters a fixed set of commands by the typed text and runs the one that is picked, or passes the
 * text to an assistant callback when nothing matches. Each change of text, highlight or asking
 * state ends in redraw(), which rebuilds the whole list and picks one of two stacked pages. Rows
 * carry no pointer to their entry: a row number is looked up in a fresh filtered() result, so the
 * list must always be drawn from that same function. Answers may arrive late, so two shared flags
 * tell whether the sheet is still open and whether the object still exists.
 */
#include "OrvelUI/Views/Commands/CommandPaletteView.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

CommandPaletteView::CommandPaletteView(std::vector<CommandPaletteEntry> entries, AskAI askAI, QWidget* parent)
    : SearchSheet(L("Command Palette"), 460, L("Type a command\xE2\x80\xA6"), {"commandPaletteSheet", "paletteSearch"},
                  parent),
      entries_(std::move(entries)),
      askAI_(std::move(askAI)) {
  auto* layout = sheetLayout();
  body_ = new QStackedWidget(this);
  list_ = makeList(body_, "paletteList");
  body_->addWidget(list_);
  auto* empty = new QWidget(body_);
  auto* emptyLayout = new QVBoxLayout(empty);
  emptyLayout->setContentsMargins(24, 24, 24, 24);
  emptyLayout->setSpacing(8);
  progress_ = new QProgressBar(empty);
  progress_->setObjectName("paletteAsking");
  // An empty range makes the bar a busy indicator, as the length of the wait is unknown.
  progress_->setRange(0, 0);
  progress_->setMaximumHeight(6);
  emptyLayout->addWidget(progress_);
  askButton_ = new QPushButton(empty);
  askButton_->setObjectName("paletteAskAI");
  askButton_->setIcon(themeSymbol("sparkles"));
  askButton_->setFlat(true);
  // Buttons in a dialog are auto-default unless told otherwise; without this Return could press
  // the button instead of going through choose().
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

  connect(searchField(), &QLineEdit::textChanged, this, [this] { queryChanged(); });
  auto pick = [this](QListWidgetItem* item) {
    auto shown = filtered();
    auto row = static_cast<std::size_t>(list_->row(item));
    // row() gives -1 for an item no longer in the list; the cast turns that into a huge number,
    // which the bounds check rejects.
    if (row < shown.size()) run(shown[row]);
  };
  connect(list_, &QListWidget::itemClicked, this, pick);
  connect(list_, &QListWidget::itemActivated, this, pick);
  // The flag is captured by value, so closing the sheet marks it closed even while the object
  // itself lives on.
  connect(this, &QDialog::finished, this, [open = open_] { *open = false; });
  // Fills the list and highlights the first command; it touches the widgets made above, so it has
  // to come after them.
  queryChanged();
  searchField()->setFocus();
}

CommandPaletteView::~CommandPaletteView() {
  *open_ = false;
  // An answer can come while the palette's children are being torn down (the consent alert
  // is one of them and answers as it goes); it must find the palette gone, not half-destroyed.
  alive_.reset();
}

std::vector<CommandPaletteEntry> CommandPaletteView::filtered() const {
  std::vector<CommandPaletteEntry> shown;
  for (auto& entry : CommandPaletteEntries::matching(searchField()->text().toStdString(), entries_))
    if (entry.isEnabled) shown.push_back(std::move(entry));
  return shown;
}

// New text moves the highlight to the first match and drops the assistant's last reply, which
// belonged to the earlier text.
void CommandPaletteView::queryChanged() {
  auto shown = filtered();
  selectedID_ = shown.empty() ? std::nullopt : std::optional(shown.front().id());
  aiMessage_.reset();
  redraw();
}

void CommandPaletteView::moveHighlight(int step) {
  stepHighlight(filtered(), step);
  redraw();
}

void CommandPaletteView::choose() {
  auto shown = filtered();
  // With any match at all highlighted() returns an entry, so the assistant is reached from here
  // only when the list is empty and something was typed.
  if (const auto* chosen = highlighted(shown)) return run(*chosen);
  if (!searchField()->text().isEmpty()) ask();
}

// The command runs before the sheet closes.
void CommandPaletteView::run(const CommandPaletteEntry& entry) {
  if (ran_) return;  // a click that is also an activation runs once
  // Set before the command is called, so that an activation arriving while it runs is ignored too.
  ran_ = true;
  if (entry.perform) entry.perform();
  reject();
}

void CommandPaletteView::ask() {
  // One question at a time: further requests are dropped until done() clears isAsking_.
  if (isAsking_ || searchField()->text().isEmpty()) return;
  isAsking_ = true;
  aiMessage_.reset();
  redraw();
  std::string query = searchField()->text().toStdString();
  // Held weakly, so a callback the assistant keeps does not prolong the flag's life. isCurrent
  // turns false as soon as the sheet closes, while done() below checks only that the object
  // exists.
  std::weak_ptr<bool> open = open_;
  auto isCurrent = [open] {
    auto alive = open.lock();
    return alive && *alive;
  };
  // Not a QPointer: that is cleared only once QObject's destructor runs, after this palette's
  // members and children are gone, and even reading it then casts a half-destroyed object.
  auto done = [self = this, alive = std::weak_ptr<const bool>(alive_)](PaletteAnswer answer) {
    if (alive.expired()) return;
    self->isAsking_ = false;
    // A command the assistant ran itself closes the sheet with no message; otherwise its reply, or
    // a fixed text when it has none, takes the place of the busy bar.
    if (answer.performed) return self->reject();
    self->aiMessage_ = answer.reply ? q(*answer.reply) : L("Couldn't find a matching action.");
    self->redraw();
  };
  // Without an assistant done() is called directly, which clears isAsking_ again and leaves the
  // palette usable.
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
  // Page 0 is the list and page 1 the empty state, in the order they were added.
  body_->setCurrentIndex(shown.empty() ? 1 : 0);
  QString query = searchField()->text();
  progress_->setVisible(shown.empty() && isAsking_);
  // The offer needs a typed query, no match, no question under way and no reply on show. Typing
  // "xyz" with no match gives a button reading Ask AI: “xyz”; an empty query with no commands gets
  // only the "No matching commands" text.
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

}  // namespace orvel
