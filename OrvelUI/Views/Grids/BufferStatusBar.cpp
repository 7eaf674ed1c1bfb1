/*
 * Shows the state of a result buffer in one row: progress, row count and time or error, then notes
 * on editing and the buttons for pending changes. The constructor builds the widgets once; after
 * that refresh() alone decides what is visible and what it says, from buffer_ and options_
 * together. Buffer signals, setBuffer() and setOptions() all end in refresh(), so a new piece of
 * state needs its widget handled there. Clicks go out through the closures in options_, apart from
 * copying the error, which the bar does itself.
 */
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Grids/BufferStatusBar.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ProductionBadge.h"

namespace orvel {

namespace {

const QColor kRed(255, 59, 48);

QProgressBar* smallSpinner(const char* name) {
  auto* bar = new QProgressBar;
  bar->setObjectName(name);
  // An empty range makes Qt draw a busy indicator instead of a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(40, 8);
  return bar;
}

QLabel* captionLabel(const char* name, bool secondary = false) {
  auto* label = new QLabel;
  label->setObjectName(name);
  if (secondary) {
    auto palette = label->palette();
    // Borrows the palette's placeholder colour, so secondary text is dimmed to suit the current
    // theme rather than by a fixed grey.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
  }
  return label;
}

// A one-line, selectable text that is cut at the bar's edge.
QLineEdit* selectableLine(const char* name, const QColor& color) {
  auto* line = new QLineEdit;
  line->setObjectName(name);
  line->setReadOnly(true);
  line->setFrame(false);
  auto palette = line->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, color);
  line->setPalette(palette);
  line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return line;
}

QLabel* symbol(const QIcon& icon, int size) {
  auto* label = new QLabel;
  label->setPixmap(icon.pixmap(size, size));
  return label;
}

// The widgets come in without a parent; adding them to the layout makes them children of the box,
// which deletes them with itself. Hiding the box hides the whole group.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing, const char* name) {
  auto* box = new QWidget;
  box->setObjectName(name);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (auto* widget : widgets) layout->addWidget(widget, 0, Qt::AlignVCenter);
  return box;
}

// A button that shows only a symbol; its tip (and accessible name) says what it does.
QToolButton* iconButton(const char* name, const QString& symbolName, const QString& tip) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  setSymbol(button, symbolName);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

BufferStatusBar::BufferStatusBar(std::shared_ptr<ResultBuffer> buffer, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 4, 10, 4);
  layout->setSpacing(12);
  auto caption = font();
  caption.setPointSizeF(caption.pointSizeF() * 0.85);
  setFont(caption);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);

  badge_ = new ProductionBadge;
  loadingIndicator_ = smallSpinner("loadingIndicator");
  stateText_ = captionLabel("stateText");
  affectedText_ = captionLabel("affectedText", true);
  durationText_ = captionLabel("durationText", true);
  const auto warning = themeSymbol(QStringLiteral("exclamationmark.triangle.fill"));
  errorIcon_ = symbol(warning, 12);
  errorText_ = selectableLine("errorText", kRed);
  copyErrorButton_ = iconButton("copyErrorButton", QStringLiteral("doc.on.doc"), L("Copy error"));
  connect(copyErrorButton_, &QToolButton::clicked, this, &BufferStatusBar::copyError);
  stateGroup_ = row({loadingIndicator_, stateText_, affectedText_, durationText_, errorIcon_, errorText_,
                          copyErrorButton_},
                         8, "stateGroup");

  readOnlyText_ = captionLabel("readOnlyText", true);
  // The lock symbol is kept in no member, as it only appears and disappears with its row.
  readOnlyNote_ = row({symbol(themeSymbol(QStringLiteral("lock.fill")), 10), readOnlyText_},
                      4, "readOnlyNote");
  applyErrorText_ = selectableLine("applyErrorText", kRed);
  applyErrorNote_ = row({symbol(warning, 10), applyErrorText_}, 4, "applyErrorNote");

  pendingText_ = captionLabel("pendingText");
  // Takes the highlight colour as text colour, so the pending count stands out in the theme's own
  // accent.
  auto palette = pendingText_->palette();
  palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
  pendingText_->setPalette(palette);
  auto pendingFont = pendingText_->font();
  pendingFont.setWeight(QFont::Medium);
  pendingText_->setFont(pendingFont);
  discardButton_ = iconButton("discardButton", QStringLiteral("arrow.uturn.backward"),
                              L("Discard pending changes"));
  applyButton_ = iconButton("applyButton", QStringLiteral("checkmark"), L("Apply pending changes"));
  // While an apply runs the button shows a spinner in place of its check mark.
  applyProgress_ = smallSpinner("applyProgress");
  applyProgress_->setFixedSize(16, 6);
  // A layout inside the button centres the spinner over it. The button keeps its place and size
  // limits while its icon is taken away, and the minimum width leaves room for the spinner.
  auto* inButton = new QHBoxLayout(applyButton_);
  inButton->setContentsMargins(4, 0, 4, 0);
  inButton->addWidget(applyProgress_, 0, Qt::AlignCenter);
  applyButton_->setMinimumWidth(24);
  // Remembered because refresh() blanks both while an apply runs and needs them to restore the
  // button.
  applyIcon_ = applyButton_->icon();
  applyTitle_ = applyButton_->text();
  // Both click handlers read options_ at the time of the click, so closures replaced by
  // setOptions() take effect without reconnecting.
  connect(discardButton_, &QToolButton::clicked, this, [this] {
    if (options_.onDiscard) options_.onDiscard();
  });
  connect(applyButton_, &QToolButton::clicked, this, [this] {
    if (options_.onApply) options_.onApply();
  });
  pendingGroup_ = row({pendingText_, discardButton_, applyButton_}, 8, "pendingGroup");

  layout->addWidget(badge_);
  layout->addWidget(stateGroup_);
  layout->addWidget(readOnlyNote_);
  // Given stretch so that a long apply error gets free width. The state group starts without any
  // and receives it in refresh() only for a failure.
  layout->addWidget(applyErrorNote_, 1);
  layout->addStretch();
  layout->addWidget(pendingGroup_);

  // Has to come last: it calls refresh(), which touches every widget made above.
  setBuffer(std::move(buffer));
}

// The buffer must not be null, as it is used at once and again in each refresh(). The final
// refresh() shows a buffer that is already complete and may send no further signal.
void BufferStatusBar::setBuffer(std::shared_ptr<ResultBuffer> buffer) {
  buffer_ = std::move(buffer);
  connections_.clear();
  connections_.emplace_back(buffer_->stateChanged.connect([this] { refresh(); }));
  connections_.emplace_back(buffer_->statsChanged.connect([this] { refresh(); }));
  connections_.emplace_back(buffer_->rowsChanged.connect([this] {
    // While a result streams in only "Loading…" shows, so a new batch changes nothing.
    if (buffer_->state().kind != ResultBuffer::State::Kind::running) refresh();
  }));
  refresh();
}

void BufferStatusBar::setOptions(BufferStatusBarOptions options) {
  options_ = std::move(options);
  refresh();
}

// Below one second whole milliseconds are shown, from there on seconds with two decimals: 0.25 s
// gives "250 ms" and 1.5 s gives "1.50 s".
QString BufferStatusBar::format(std::chrono::nanoseconds duration) {
  double seconds = std::chrono::duration<double>(duration).count();
  return seconds < 1 ? QString::asprintf("%.0f ms", seconds * 1000) : QString::asprintf("%.2f s", seconds);
}

// Sets every part anew on each call and relies on nothing from the call before, so it may run at
// any time and in any order of signals.
void BufferStatusBar::refresh() {
  using Kind = ResultBuffer::State::Kind;
  const auto& state = buffer_->state();
  auto rows = static_cast<long long>(buffer_->rowCount());
  const auto& stats = buffer_->stats();
  bool complete = state.kind == Kind::complete;
  bool failed = state.kind == Kind::failed;

  badge_->setVisible(options_.showsProductionBadge);
  loadingIndicator_->setVisible(state.kind == Kind::running);
  switch (state.kind) {
    case Kind::running: stateText_->setText(L("Loading…")); break;
    case Kind::complete: stateText_->setText(L("1 row", "%lld rows", rows)); break;
    case Kind::cancelled: stateText_->setText(L("Cancelled — kept %lld received rows", rows)); break;
    // A failure has no text of its own here; the message goes to the selectable line further down,
    // and this label is hidden.
    case Kind::failed: stateText_->clear(); break;
  }
  stateText_->setVisible(!failed);
  // Both the statistics and the count inside them are optional. This check covers the two
  // dereferences below, so a finished query without an affected count just leaves the label out.
  bool showsAffected = complete && stats && stats->rowsAffected;
  affectedText_->setVisible(showsAffected);
  if (showsAffected) affectedText_->setText(L("%lld affected", static_cast<long long>(*stats->rowsAffected)));
  durationText_->setVisible(complete && stats);
  if (complete && stats) durationText_->setText(format(stats->duration));

  // Only an error message takes the free width; counts and times stay together.
  static_cast<QHBoxLayout*>(layout())->setStretchFactor(stateGroup_, failed ? 1 : 0);
  errorIcon_->setVisible(failed);
  errorText_->setVisible(failed);
  copyErrorButton_->setVisible(failed);
  auto message = QString::fromStdString(state.message);
  // An unchanged message is not set again, because setText() would drop a selection the user is
  // making in it while other refreshes come in.
  if (failed && errorText_->text() != message) {
    errorText_->setText(message);
    // Setting a text leaves the cursor at its end, which would scroll a long message to its tail;
    // going back to 0 shows the beginning. The tip holds the full text for what the bar's edge
    // cuts off.
    errorText_->setCursorPosition(0);
    errorText_->setToolTip(message);
  }

  // The reason shows only while editing is really off; a reason passed along with canEdit set is
  // ignored.
  bool showsReadOnly = options_.readOnlyReason && !options_.canEdit;
  readOnlyNote_->setVisible(showsReadOnly);
  if (showsReadOnly) readOnlyText_->setText(QString::fromStdString(*options_.readOnlyReason));
  applyErrorNote_->setVisible(options_.applyError.has_value());
  if (options_.applyError) {
    applyErrorText_->setText(QString::fromStdString(*options_.applyError));
    applyErrorText_->setCursorPosition(0);
  }

  bool pending = options_.pendingCount >= 1;
  pendingGroup_->setVisible(pending);
  pendingText_->setText(L("%lld pending", static_cast<long long>(options_.pendingCount)));
  // A button without a closure behind it is hidden rather than left dead, so a count can show with
  // only one of the buttons, or with none.
  discardButton_->setVisible(pending && options_.onDiscard);
  discardButton_->setEnabled(!options_.isApplying);
  bool applies = pending && options_.onApply;
  applyButton_->setVisible(applies);
  // Both buttons are locked during an apply, so it can be neither started twice nor discarded
  // halfway from here.
  applyButton_->setEnabled(!options_.isApplying);
  applyButton_->setIcon(options_.isApplying ? QIcon() : applyIcon_);
  applyButton_->setText(options_.isApplying ? QString() : applyTitle_);
  applyProgress_->setVisible(options_.isApplying);
}

// Takes the message from the buffer, not from the line edit, so the clipboard gets it as it was
// stored, whatever part is selected or visible.
void BufferStatusBar::copyError() {
  auto* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromStdString(buffer_->state().message));
}

}  // namespace orvel
