/*
 * Shows the state of a result buffer and, beside it, the outcome of a write in one row of small
 * parts. The two halves are independent: setBuffer and the buffer's changed signal lead to
 * refresh, which rewrites the state, failure and duration, while the write error and confirmation
 * change only through their own setters. A read that follows a write therefore does not wipe the
 * write's message. The constructor creates the parts before it calls these methods, as they use
 * them unchecked.
 */
#include "OrvelUI/Views/DataSource/DataSourceStatusBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>

#include "OrvelUI/Views/Grids/BufferStatusBar.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ProductionBadge.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {
namespace {

QLabel* warningIcon(QWidget* parent, const char* name) {
  auto* icon = new QLabel(parent);
  icon->setObjectName(name);
  icon->setPixmap(themeSymbol("exclamationmark.triangle.fill").pixmap(12, 12));
  icon->setStyleSheet("color: red");
  return icon;
}

// One line, selectable and copyable whole however long it is.
QLineEdit* messageLine(QWidget* parent, const char* name) {
  auto* line = new QLineEdit(parent);
  line->setObjectName(name);
  line->setReadOnly(true);
  line->setFrame(false);
  line->setStyleSheet("background: transparent");
  return line;
}

}  // namespace

DataSourceStatusBar::DataSourceStatusBar(std::shared_ptr<DataSourceResultBuffer> buffer, bool showsProductionBadge,
                                         QWidget* parent)
    : QWidget(parent) {
  setObjectName("dataSourceStatusBar");
  setAutoFillBackground(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 4, 10, 4);
  row->setSpacing(12);
  if (showsProductionBadge) row->addWidget(new ProductionBadge(this));
  progress_ = new QProgressBar(this);
  progress_->setObjectName("runningIndicator");
  progress_->setRange(0, 0);
  progress_->setFixedSize(16, 8);
  progress_->setTextVisible(false);
  failureIcon_ = warningIcon(this, "failureIcon");
  stateText_ = new QLabel(this);
  stateText_->setObjectName("stateText");
  failureText_ = messageLine(this, "failureText");
  durationText_ = new QLabel(this);
  durationText_->setObjectName("durationText");
  QPalette secondary = durationText_->palette();
  // Borrows the palette's placeholder colour as a muted text colour for the duration and the
  // confirmation.
  secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
  durationText_->setPalette(secondary);
  writeErrorIcon_ = warningIcon(this, "writeErrorIcon");
  writeErrorText_ = messageLine(this, "writeErrorText");
  writeConfirmationText_ = new QLabel(this);
  writeConfirmationText_->setObjectName("writeConfirmationText");
  writeConfirmationText_->setPalette(secondary);
  for (QWidget* part : {static_cast<QWidget*>(progress_), static_cast<QWidget*>(failureIcon_),
                        static_cast<QWidget*>(stateText_), static_cast<QWidget*>(failureText_),
                        static_cast<QWidget*>(durationText_), static_cast<QWidget*>(writeErrorIcon_),
                        static_cast<QWidget*>(writeErrorText_), static_cast<QWidget*>(writeConfirmationText_)}) {
    QFont caption = part->font();
    // Scales each part's own font, so a 10 point font becomes 8.5 points.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    part->setFont(caption);
    // Only the two message lines may grow; the other parts get a stretch of 0.
    row->addWidget(part, part == failureText_ || part == writeErrorText_ ? 1 : 0);
  }
  // Takes up the free room when both message lines are hidden, which keeps the small parts
  // together at the start of the row.
  row->addStretch(1);
  // Puts the write parts into their empty state. setBuffer ends in refresh, which sets the
  // visibility of the remaining parts, also for a null buffer.
  setWriteError(std::nullopt);
  setWriteConfirmation({});
  setBuffer(std::move(buffer));
}

void DataSourceStatusBar::setBuffer(std::shared_ptr<DataSourceResultBuffer> buffer) {
  buffer_ = std::move(buffer);
  // A buffer that was never filled starts out "running" with nothing reading it; its run
  // number changes with its first consume().
  neverRunID_.reset();
  if (buffer_ && buffer_->state().kind == DataSourceResultBuffer::State::Kind::running && !buffer_->isConsuming())
    neverRunID_ = buffer_->runID();
  QPointer<DataSourceStatusBar> self(this);
  // Assigning watch_ replaces the subscription to the previous buffer; a null buffer leaves none.
  watch_ = buffer_ ? ScopedConnection(buffer_->changed.connect([self] {
    if (self) self->refresh();
  }))
                   : ScopedConnection();
  refresh();
}

void DataSourceStatusBar::setWriteError(std::optional<std::string> error) {
  writeErrorIcon_->setVisible(error.has_value());
  writeErrorText_->setVisible(error.has_value());
  writeErrorText_->setText(QString::fromStdString(error.value_or("")));
  // setText leaves the cursor at the end, which would scroll a long message to its tail; this
  // shows its beginning.
  writeErrorText_->setCursorPosition(0);
}

void DataSourceStatusBar::setWriteConfirmation(const QString& text) {
  writeConfirmationText_->setText(text);
  // An empty text is how callers clear the confirmation, and the hidden label then takes no room
  // in the row.
  writeConfirmationText_->setVisible(!text.isEmpty());
}

QString DataSourceStatusBar::writeConfirmation() const { return writeConfirmationText_->text(); }

QString DataSourceStatusBar::stateText() const {
  // refresh empties the failure line in every state but failed, so a text in it means that the
  // failure is what the bar shows.
  return failureText_->text().isEmpty() ? stateText_->text() : failureText_->text();
}

void DataSourceStatusBar::refresh() {
  using K = DataSourceResultBuffer::State::Kind;
  // Without a buffer, the default-constructed state and a count of 0 are used.
  DataSourceResultBuffer::State state;
  long long count = 0;
  if (buffer_) {
    state = buffer_->state();
    count = static_cast<long long>(buffer_->itemCount());
  }
  // A new tab shows no state until its first run.
  bool idle = state.kind == K::running && buffer_ && neverRunID_ == buffer_->runID();
  // If setBuffer remembered run number 0, the indicator stays hidden while the buffer still
  // reports 0; once the number has changed, the next refresh shows the run.
  bool running = state.kind == K::running && !idle;
  progress_->setVisible(running);
  failureIcon_->setVisible(state.kind == K::failed);
  // The failure line and the state label take turns: exactly one of them is set visible, and the
  // other one's text is cleared or left empty.
  failureText_->setVisible(state.kind == K::failed);
  stateText_->setVisible(state.kind != K::failed);
  failureText_->setText(state.kind == K::failed ? QString::fromStdString(state.message) : QString());
  failureText_->setCursorPosition(0);
  switch (state.kind) {
    case K::running:
      if (idle)
        stateText_->clear();
      else
        stateText_->setText(L("Running\xE2\x80\xA6"));
      break;
    case K::complete: stateText_->setText(L("1 item", "%lld items", count)); break;
    case K::cancelled: stateText_->setText(L("Cancelled \xE2\x80\x94 kept %lld received items", count)); break;
    case K::failed: stateText_->clear(); break;
  }
  // Only a complete run with stats shows a duration. The same test guards the access to stats()
  // below, so a buffer without them leaves the label empty and hidden.
  bool timed = state.kind == K::complete && buffer_ && buffer_->stats();
  durationText_->setVisible(timed);
  durationText_->setText(timed ? BufferStatusBar::format(buffer_->stats()->duration) : QString());
}

}  // namespace orvel
