/*
 * Shows the work behind a reply: a header with the time spent, over a body with one row per step
 * holding its texts, tool calls and artifact links. setWork is the entry point: it stores the
 * timing, runs a one-second timer while the work is live, rebuilds the rows if the steps changed
 * and then settles whether the body is open. Work counts as live until it has a duration. Clicks
 * on payloads and links leave through the callbacks in the copied actions, while the folding of a
 * tool's details stays within its row.
 */
#include "OrvelUI/Views/Assistant/TurnWorkSummary.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "OrvelUI/Views/Assistant/AIToolDisplay.h"
#include "OrvelUI/Views/Assistant/MarkdownMessageView.h"
#include "OrvelUI/Views/Assistant/PayloadPopover.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

namespace {

QString statusText(AIToolAction::Status status) {
  switch (status) {
    case AIToolAction::Status::running: return L("Running");
    case AIToolAction::Status::completed: return L("Completed");
    case AIToolAction::Status::denied: return L("Denied");
    case AIToolAction::Status::failed: return L("Failed");
  }
  return {};
}

// A payload's words on one line, separated by single spaces.
QString oneLine(const std::string& text) {
  // Skipping empty parts drops what whitespace at either end would leave: a tab, "a", a line
  // break, two spaces and "b" give "a b".
  return QString::fromStdString(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(' ');
}

// The one-line digest of a payload, cut at the end to the width it is given. It remembers
// the keys held when it was clicked: with Ctrl the payload goes to a tab instead of a popup.
class PayloadPreview : public QPushButton {
 public:
  PayloadPreview(QString text, QWidget* parent) : QPushButton(parent), full_(std::move(text)) {
    // With an ignored width the text's length makes no demand on the layout, so a long payload
    // cannot widen the panel.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setText(full_);
    setAccessibleName(full_);  // the whole digest, however little of it fits
  }
  Qt::KeyboardModifiers clickModifiers() const { return modifiers_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    modifiers_ = event->modifiers();
    QPushButton::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Stored before the base class handles the release, because that is where clicked is emitted
    // and its handler reads the modifiers.
    modifiers_ = event->modifiers();
    QPushButton::mouseReleaseEvent(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    // A click made from the keyboard takes the modifiers held at the key press.
    modifiers_ = event->modifiers();
    QPushButton::keyPressEvent(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QPushButton::resizeEvent(event);
    // Cuts from the full text each time, so a wider button gets its words back. The lower bound of
    // zero matters below a width of 12: at 8 the text is given 0 and not -4.
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width() - 12)));
  }

 private:
  QString full_;
  Qt::KeyboardModifiers modifiers_;
};

// A tool row's name: as wide as its whole name where the row has the room, cut at the end
// where it has not (the whole name then in its tooltip), so that a long tool or server name
// never makes the transcript wider than the panel.
class ToolLabel : public QToolButton {
 public:
  ToolLabel(QString name, QWidget* parent) : QToolButton(parent), full_(std::move(name)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // a tool button's own is fixed
    setText(full_);
    setAccessibleName(full_);
  }
  QSize sizeHint() const override {
    QSize hint = QToolButton::sizeHint();
    // The base class measures the text now shown, which may be cut, so its width is exchanged for
    // that of the full name. With a base hint of 70, a shown text of 50 and a full name of 120,
    // the hint is 140. Without this a label cut once would go on asking for the smaller width.
    hint.rwidth() += fontMetrics().horizontalAdvance(full_) - fontMetrics().horizontalAdvance(text());
    return hint;
  }
  QSize minimumSizeHint() const override {
    QSize hint = sizeHint();
    // Allows the label to shrink to its symbol and an ellipsis, yet asks for no more than the full
    // name needs. With 20 beside the text and an ellipsis of 10 the minimum is 30; a name 6 wide
    // has a hint of 26, and that is taken.
    hint.setWidth(std::min(hint.width(), chrome() + fontMetrics().horizontalAdvance(QStringLiteral("\u2026"))));
    return hint;
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QToolButton::resizeEvent(event);
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width() - chrome()));
    if (shown != text()) setText(shown);
    // The tooltip is cleared again when the whole name fits.
    setToolTip(shown == full_ ? QString() : full_);
  }

 private:
  // The button's width beside its text: the symbol, the gap and the margins.
  int chrome() const { return QToolButton::sizeHint().width() - fontMetrics().horizontalAdvance(text()); }

  QString full_;
};

}  // namespace

// Rounds to whole seconds first and then picks the form: 65.4 gives "01:05", 3725 gives "1:02:05",
// and 3599.6 rounds up to 3600 and gives "1:00:00". The hours are not padded.
QString TurnWorkSummary::elapsedLabel(double seconds) {
  const auto rounded = static_cast<long long>(std::round(seconds));
  // Negative times, which arise if the system clock is set back after the work began, show as
  // "00:00".
  const long long t = rounded > 0 ? rounded : 0;
  const long long h = t / 3600, m = (t % 3600) / 60, s = t % 60;
  if (rounded < 3600) return QString::asprintf("%02lld:%02lld", m, s);
  return QString::asprintf("%lld:%02lld:%02lld", h, m, s);
}

TurnWorkSummary::TurnWorkSummary(const ChatActions& actions, QWidget* parent)
    : QWidget(parent), actions_(actions), clock_(new QTimer(this)) {
  setObjectName("chatWorkSummary");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 2, 0, 2);
  layout->setSpacing(3);
  header_ = new QToolButton(this);
  header_->setObjectName("chatWorkHeader");
  header_->setAutoRaise(true);
  header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header_->setArrowType(Qt::RightArrow);
  QFont mono = OrvelTheme::Typeface::fixedPitch();
  // A fixed pitch keeps the digits at one width, so the header does not jitter as the seconds
  // tick.
  header_->setFont(mono);
  layout->addWidget(header_, 0, Qt::AlignLeft);
  body_ = new QWidget(this);
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 3, 0, 0);
  bodyLayout_->setSpacing(8);
  body_->hide();
  layout->addWidget(body_);
  connect(header_, &QToolButton::clicked, this, [this] {
    // Without steps there is nothing to unfold, so the click is ignored.
    if (!steps_.empty()) setExpanded(!expanded_);
  });
  // The timer just redraws the header; the time is worked out from the start point, so a late tick
  // loses nothing.
  clock_->setInterval(1000);
  connect(clock_, &QTimer::timeout, this, &TurnWorkSummary::refreshHeader);
}

bool TurnWorkSummary::isExpanded() const { return expanded_; }

// Draws a thin rule down the left edge, within the 8 pixels the layout leaves free there.
void TurnWorkSummary::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor rule = palette().color(QPalette::PlaceholderText);
  rule.setAlphaF(0.25);
  painter.fillRect(QRect(0, 0, 2, height()), rule);
}

// Applies expanded_ to the widgets. The flag may be true while there are no steps: the body is
// then hidden and the header has no arrow, and both appear on the next call once steps have come.
void TurnWorkSummary::showExpansion() {
  body_->setVisible(expanded_ && !steps_.empty());
  header_->setArrowType(steps_.empty() ? Qt::NoArrow : (expanded_ ? Qt::DownArrow : Qt::RightArrow));
}

// Reports a layout change just when the state really flips, so that a repeated call does not make
// the owner lay out again.
void TurnWorkSummary::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  showExpansion();
  if (actions_.layoutChanged) actions_.layoutChanged();
}

QString TurnWorkSummary::headerText() const { return header_->text(); }

void TurnWorkSummary::refreshHeader() {
  // A final duration wins over a start time. With neither, the header says that work is going on
  // but gives no time.
  if (duration_) {
    header_->setText(L("Worked") + ' ' + elapsedLabel(*duration_));
  } else if (startedAt_) {
    const double elapsed = std::chrono::duration<double>(std::chrono::system_clock::now() - *startedAt_).count();
    header_->setText(L("Working…") + ' ' + elapsedLabel(elapsed));
  } else {
    header_->setText(L("Working…"));
  }
}

void TurnWorkSummary::setWork(const AIWorkBlock& work) {
  // The missing duration is the one sign of live work; it drives the timer, the streaming flag of
  // the texts and the folding below.
  const bool live = !work.duration().has_value();
  duration_ = work.duration() ? std::optional(work.duration()->count()) : std::nullopt;
  startedAt_ = work.startedAt();
  if (live && startedAt_) {
    // Starting an active timer would begin its second anew, and updates arriving faster than that
    // would hold back every tick.
    if (!clock_->isActive()) clock_->start();
  } else {
    clock_->stop();
  }
  refreshHeader();
  // Rows are made again for a change in any step. While the steps stay equal the widgets are kept,
  // and with them the details the user has unfolded.
  if (work.steps() != steps_) {
    steps_ = work.steps();
    while (auto* item = bodyLayout_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const auto& step : steps_) {
      auto* row = new QWidget(body_);
      row->setObjectName("chatWorkStep");
      auto* rowLayout = new QVBoxLayout(row);
      rowLayout->setContentsMargins(0, 0, 0, 0);
      rowLayout->setSpacing(3);
      // Provisional text comes before narration, and an empty one gets no widget and so no gap.
      for (const auto* text : {&step.provisionalText, &step.narration}) {
        if (text->empty()) continue;
        auto* message = new MarkdownMessageView(actions_, row);
        message->setObjectName("chatStepText");
        message->setText(*text, live);
        rowLayout->addWidget(message);
      }
      for (const auto& action : step.actions) {
        auto* actionRow = new QWidget(row);
        actionRow->setObjectName("chatToolRow");
        auto* actionLayout = new QVBoxLayout(actionRow);
        actionLayout->setContentsMargins(0, 0, 0, 0);
        actionLayout->setSpacing(2);
        auto* header = new QHBoxLayout;
        header->setSpacing(6);
        // A row with something to unfold has its own disclosure arrow, so the label keeps
        // the tool's symbol.
        QToolButton* disclosure = nullptr;
        // The same test guards the detail block below, so the arrow exists wherever it is
        // connected and turned.
        if (action.hasDetail() || action.isInspectable()) {
          disclosure = new QToolButton(actionRow);
          disclosure->setObjectName("chatToolDisclosure");
          disclosure->setAutoRaise(true);
          disclosure->setArrowType(Qt::RightArrow);
          header->addWidget(disclosure);
        }
        // The owner may supply its own tool names; otherwise the built-in display name serves. The
        // result is also the title of the payload popup.
        const QString title = actions_.toolLabel ? actions_.toolLabel(action.name) : AIToolDisplay::label(action.name);
        auto* label = new ToolLabel(title, actionRow);
        label->setObjectName("chatToolLabel");
        label->setAutoRaise(true);
        label->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        label->setIcon(themeSymbol(AIToolDisplay::systemImage(action.name)));
        label->setProperty(symbolProperty, AIToolDisplay::systemImage(action.name));
        label->setFont(OrvelTheme::Typeface::ui(9, QFont::DemiBold));
        QPalette accent = label->palette();
        accent.setColor(QPalette::ButtonText, OrvelTheme::accent().resolve(label));
        label->setPalette(accent);
        header->addWidget(label);
        header->addStretch();
        auto* status = plainTextLabel(statusText(action.status), actionRow);
        status->setObjectName("chatToolStatus");
        status->setFont(OrvelTheme::Typeface::ui(9, QFont::Normal));
        if (action.status != AIToolAction::Status::completed)
          status->setStyleSheet("color: red;");
        else
          status->setForegroundRole(QPalette::PlaceholderText);
        header->addWidget(status);
        actionLayout->addLayout(header);
        if (action.hasDetail() || action.isInspectable()) {
          auto* detail = new QWidget(actionRow);
          detail->setObjectName("chatToolDetail");
          auto* detailLayout = new QVBoxLayout(detail);
          detailLayout->setContentsMargins(0, 2, 0, 0);
          detailLayout->setSpacing(1);
          const QFont small = OrvelTheme::Typeface::mono(9);
          if (action.isInspectable()) {
            // Reads the payload on the strength of isInspectable, which must therefore be true
            // just for actions that have one.
            auto* preview = new PayloadPreview(oneLine(*action.payload), detail);
            preview->setObjectName("chatToolPayload");
            preview->setFlat(true);
            preview->setToolTip(L("Click to view, Ctrl-click to open in a tab"));
            preview->setFont(OrvelTheme::Typeface::mono(9));
            QPalette tinted = preview->palette();
            tinted.setColor(QPalette::ButtonText, OrvelTheme::accent().resolve(preview));
            preview->setPalette(tinted);
            preview->setStyleSheet(QStringLiteral("text-align: left;"));
            // The popup belongs to the summary, not the row: rows are made again as the work
            // streams, and an open popup should not vanish with the row it came from.
            connect(preview, &QPushButton::clicked, this,
                    [this, preview, title, payload = *action.payload] {
                      // The payload and the title were copied when the row was made, so this
                      // handler does not read steps_, which a later update may have replaced.
                      auto openInTab = actions_.openTextInTab;
                      // With Ctrl held the popup is skipped even if there is no callback to open a
                      // tab.
                      if (preview->clickModifiers() & Qt::ControlModifier) {
                        if (openInTab) openInTab(payload);
                        return;
                      }
                      auto* popover = new PayloadPopover(title, payload, openInTab, this);
                      popover->popUp(preview);
                    });
            detailLayout->addWidget(preview);
          }
          // Adds one bulleted label per line, for inputs and outputs alike. It captures the locals
          // of this pass by reference, so it must not be kept or connected to a signal.
          auto lines = [&](const std::vector<std::string>& items) {
            for (const auto& line : items) {
              auto* entry = plainTextLabel(QStringLiteral("• ") + QString::fromStdString(line), detail);
              entry->setFont(small);
              entry->setWordWrap(true);
              // A word too long for the panel (a path, a JSON value) is cut at its edge
              // instead of widening the transcript.
              entry->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
              entry->setTextInteractionFlags(Qt::TextSelectableByMouse);
              entry->setForegroundRole(QPalette::PlaceholderText);
              detailLayout->addWidget(entry);
            }
          };
          lines(action.inputs);
          // The heading appears together with outputs; an action without them shows its inputs
          // alone.
          if (!action.outputs.empty()) {
            auto* result = plainTextLabel(L("Result"), detail);
            result->setObjectName("chatToolResult");
            result->setFont(OrvelTheme::Typeface::ui(9, QFont::DemiBold));
            result->setForegroundRole(QPalette::PlaceholderText);
            result->setContentsMargins(0, 2, 0, 0);
            detailLayout->addWidget(result);
            lines(action.outputs);
          }
          // Details start folded, as the right arrow set above says; unfold relies on the two
          // agreeing.
          detail->hide();
          auto unfold = [detail, disclosure] {
            // Uses isHidden, which tells the widget's own state; isVisible would also be false
            // when a parent is hidden. On the first click the detail is hidden, so it is shown and
            // the arrow turns down.
            detail->setVisible(detail->isHidden());
            disclosure->setArrowType(detail->isHidden() ? Qt::RightArrow : Qt::DownArrow);
          };
          // The detail is the context of both connections, so they end when its row is deleted.
          // The label is connected here too, which makes it clickable just in rows that have
          // something to unfold.
          connect(disclosure, &QToolButton::clicked, detail, unfold);
          connect(label, &QToolButton::clicked, detail, unfold);
          actionLayout->addWidget(detail);
        }
        rowLayout->addWidget(actionRow);
      }
      for (const auto& ref : step.artifactRefs) {
        auto* link = new QToolButton(row);
        link->setObjectName("chatStepArtifact");
        link->setAutoRaise(true);
        link->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        link->setFont(OrvelTheme::Typeface::ui(9, QFont::DemiBold));
        QPalette tinted = link->palette();
        tinted.setColor(QPalette::ButtonText, OrvelTheme::accent().resolve(link));
        link->setPalette(tinted);
        setSymbol(link, artifactSymbol(ref.kind));
        link->setText(QString::fromStdString(ref.title));
        link->setToolTip(plainToolTip(L("Open %@", QString::fromStdString(ref.title))));
        // Copies the identifier and not a reference to the step, since steps_ is overwritten by
        // later updates.
        connect(link, &QToolButton::clicked, this, [actions = actions_, id = ref.artifactID] {
          if (actions.openArtifact) actions.openArtifact(id);
        });
        rowLayout->addWidget(link, 0, Qt::AlignLeft);
      }
      bodyLayout_->addWidget(row);
    }
  }
  // The summary opens while the work is live and folds once it settles; a summary first
  // shown for settled work starts folded.
  if (!live_) {
    // On the first call the flag is set directly, which leaves out the layoutChanged callback;
    // showExpansion below brings the widgets in line.
    expanded_ = live;
  } else if (*live_ != live) {
    // Stored before setExpanded, so that a setWork call reached through its layoutChanged callback
    // finds the new state.
    live_ = live;
    // Runs just when the work goes from live to settled or back. A user who folds the summary
    // during live work therefore finds it still folded after the next update, and one opened after
    // the end stays open.
    setExpanded(live);
  }
  live_ = live;
  // Needed even if expanded_ did not change, because the steps may have gone from none to some, or
  // back, in this call.
  showExpansion();
}

}  // namespace orvel
