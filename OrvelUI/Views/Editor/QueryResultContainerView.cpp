/*
 * Builds the results panel and keeps its bar arranged as its width, its tabs and its header
 * actions change. The host fills the tab and action layouts directly, so an event filter on the
 * bar and on the two boxes notices changes and calls placeHeaderActions, which chooses one or two
 * rows, sizes the tab strip and shows or hides the overflow button. The empty and collapsed flags
 * pass through refresh, which sets what is visible before it measures the bar again. The content
 * is handled apart from those flags: setting it does not switch the page shown.
 */
#include "OrvelUI/Views/Commands/ShortcutKeys.h"
#include "OrvelUI/Views/Editor/QueryResultContainerView.h"

#include <algorithm>

#include <QFrame>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

namespace {

QLabel* symbolLabel(const QString& name, int size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(themeSymbol(name).pixmap(size, size));
  // A pixmap cannot be asked which symbol it shows, so the name is kept as a property.
  label->setProperty("symbol", name);
  return label;
}

}  // namespace

// Creates every part once; later calls only show, hide, move or resize them. The refresh at the
// end reads the bar, both rows, the strip, the overflow button and the body, so all of them have
// to exist before it runs.
QueryResultContainerView::QueryResultContainerView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("queryResultContainer"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("resultBar"));
  bar->setAutoFillBackground(true);
  bar_ = bar;
  auto* rows = new QVBoxLayout(bar);
  rows->setContentsMargins(6, 3, 6, 3);
  rows->setSpacing(3);
  auto* row = new QHBoxLayout();
  row->setSpacing(6);
  rows->addLayout(row);
  firstRow_ = row;
  // Stays empty until placeHeaderActions moves the header actions into it.
  secondRow_ = new QHBoxLayout();
  secondRow_->setSpacing(6);
  rows->addLayout(secondRow_);
  auto* caption = new QWidget(bar);
  caption_ = caption;
  auto* captionRow = new QHBoxLayout(caption);
  captionRow->setContentsMargins(0, 0, 4, 0);
  captionRow->setSpacing(4);
  captionRow->addWidget(symbolLabel(QStringLiteral("tablecells"), 10, caption));
  auto* title = new QLabel(L("Results"), caption);
  QFont captionFont = title->font();
  captionFont.setBold(true);
  captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
  title->setFont(captionFont);
  captionRow->addWidget(title);
  row->addWidget(caption);

  auto* strip = new QScrollArea(bar);
  strip->setObjectName(QStringLiteral("resultTabStrip"));
  strip->setFrameShape(QFrame::NoFrame);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The tabs' box grows with the strip but does not shrink below its own minimum; past that the
  // strip scrolls, with both scroll bars hidden.
  strip->setWidgetResizable(true);
  strip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* tabsBox = new QWidget(strip);
  tabs_ = new QHBoxLayout(tabsBox);
  tabs_->setContentsMargins(0, 0, 0, 0);
  tabs_->setSpacing(2);
  tabs_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  strip->setWidget(tabsBox);
  strip->setFixedHeight(24);
  row->addWidget(strip, 1);
  strip_ = strip;
  tabsBox_ = tabsBox;
  // Tabs the host adds, removes or renames through tabs() make this box ask for a new layout,
  // which is how the panel learns of them.
  tabsBox->installEventFilter(this);

  overflow_ = new QToolButton(bar);
  overflow_->setObjectName(QStringLiteral("resultTabOverflow"));
  overflow_->setText(QStringLiteral("\u00BB"));
  overflow_->setToolTip(L("All result tabs"));
  overflow_->setAccessibleName(overflow_->toolTip());
  overflow_->setAutoRaise(true);
  overflow_->setPopupMode(QToolButton::InstantPopup);
  overflow_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  overflow_->setMenu(new QMenu(overflow_));
  overflow_->hide();
  // The menu is filled just before it opens, so it needs no updating when the tabs change.
  connect(overflow_->menu(), &QMenu::aboutToShow, this, [this] { fillOverflowMenu(); });
  row->addWidget(overflow_);

  row->addSpacing(8);
  auto* grip = symbolLabel(QStringLiteral("line.3.horizontal"), 9, bar);
  grip_ = grip;
  grip->setObjectName(QStringLiteral("resizeGrip"));
  grip->setFixedSize(20, 16);
  grip->setAlignment(Qt::AlignCenter);
  grip->setToolTip(L("Drag to resize"));
  row->addWidget(grip);
  row->addSpacing(8);

  headerActionsBox_ = new QWidget(bar);
  headerActionsBox_->setObjectName(QStringLiteral("resultHeaderActions"));
  headerActions_ = new QHBoxLayout(headerActionsBox_);
  headerActions_->setContentsMargins(0, 0, 0, 0);
  headerActions_->setSpacing(6);
  row->addWidget(headerActionsBox_);
  headerActionsBox_->installEventFilter(this);
  bar->installEventFilter(this);

  collapse_ = new QToolButton(bar);
  collapse_->setObjectName(QStringLiteral("collapseResultsButton"));
  collapse_->setAutoRaise(true);
  collapse_->setFixedSize(26, 26);
  // Pressing the button only reports the wanted value. The panel folds when the host answers with
  // setCollapsed, and stays as it is if no callback is set.
  connect(collapse_, &QToolButton::clicked, this, [this] {
    bool next = !collapsed_;
    if (onCollapsedChange) onCollapsedChange(next);
  });
  row->addWidget(collapse_);
  column->addWidget(bar);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  divider_ = line;
  column->addWidget(divider_);

  body_ = new QStackedWidget(this);
  emptyState_ = new QWidget(body_);
  emptyState_->setObjectName(QStringLiteral("resultsEmptyState"));
  auto* emptyColumn = new QVBoxLayout(emptyState_);
  emptyColumn->addStretch(1);
  auto* icon = symbolLabel(QStringLiteral("play.circle"), 32, emptyState_);
  icon->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(icon);
  auto* emptyTitle = new QLabel(L("No results yet"), emptyState_);
  QFont headline = emptyTitle->font();
  headline.setBold(true);
  emptyTitle->setFont(headline);
  emptyTitle->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(emptyTitle);
  auto* hint = new QLabel(L("%@ runs every statement in the editor", nativeText(QKeySequence(Qt::CTRL | Qt::Key_R))), emptyState_);
  hint->setAlignment(Qt::AlignCenter);
  hint->setForegroundRole(QPalette::PlaceholderText);
  emptyColumn->addWidget(hint);
  emptyColumn->addStretch(1);
  contentSlot_ = new QWidget(body_);
  auto* slotLayout = new QVBoxLayout(contentSlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  body_->addWidget(emptyState_);
  body_->addWidget(contentSlot_);
  column->addWidget(body_, 1);
  refresh();
}

// Null leaves the slot empty. Passing the widget already shown returns early, since going on would
// delete the very widget being set.
void QueryResultContainerView::setContent(QWidget* content) {
  if (content_ == content) return;
  if (content_) {
    contentSlot_->layout()->removeWidget(content_);
    content_->hide();
    content_->setParent(nullptr);
    // Deletion waits for the event loop, so a call that comes from one of the old content's own
    // signals does not destroy it while it is still running.
    content_->deleteLater();
  }
  content_ = content;
  if (content_) {
    content_->setParent(contentSlot_);
    contentSlot_->layout()->addWidget(content_);
  }
}

// Returns null when there is no content. Otherwise the widget comes back hidden and without a
// parent, so whoever places it next has to show it. Clearing content_ keeps a later setContent
// from deleting it.
QWidget* QueryResultContainerView::takeContent() {
  auto* taken = content_;
  if (taken) {
    contentSlot_->layout()->removeWidget(taken);
    taken->hide();
    taken->setParent(nullptr);
  }
  content_ = nullptr;
  return taken;
}

// The tabs the host put in the strip ask for their width: the strip takes it as its
// least, so that a long text among the header actions cannot squeeze a tab out of view.
bool QueryResultContainerView::eventFilter(QObject* watched, QEvent* event) {
  // Only the bar's width matters here, while the two boxes matter when their contents ask for
  // another size. The event is then passed on, so the widgets still handle it themselves.
  const bool resized = watched == bar_ && event->type() == QEvent::Resize;
  const bool relaid = (watched == tabsBox_ || watched == headerActionsBox_) && event->type() == QEvent::LayoutRequest;
  if (resized || relaid) placeHeaderActions();
  return QWidget::eventFilter(watched, event);
}

// One row while the tabs (up to the strip's widest), the header actions at their least and
// the rest fit in the bar; otherwise the header actions take a second row under the tabs.
// Either way the strip is given no more than the room left, and scrolls beyond it, so that
// no part of the bar is drawn over another.
void QueryResultContainerView::placeHeaderActions() {
  constexpr int widest = 360;  // beyond it the strip scrolls
  // The full width of the tabs is kept beside the capped one: the cap decides how much room to ask
  // for, the full width whether some tabs are out of view.
  const int allTabs = tabsBox_->sizeHint().width();
  const int tabs = std::min(allTabs, widest);
  const auto margins = bar_->layout()->contentsMargins();
  const int spacing = firstRow_->spacing();
  // The first row's fixed parts: the caption, the grip with its spacing either side, the
  // collapse button, and the spacing between them and the strip.
  const int fixed = caption_->sizeHint().width() + spacing + 8 + grip_->width() + 8 + 2 * spacing +
                    collapse_->width() + margins.left() + margins.right();
  // isVisibleTo asks whether the box would show if the bar did, so the sum is also right before
  // the window appears. A collapsed panel hides the box, which then counts as zero.
  const int actions = headerActionsBox_->isVisibleTo(bar_) ? headerActionsBox_->minimumSizeHint().width() : 0;
  // With fixed parts of 200, tabs of 500, actions of 150 and a spacing of 6, one row needs 200 +
  // 360 + 156 = 716. A bar of 700 therefore uses two rows, and the strip's room below is 500.
  const bool oneRow = bar_->width() >= fixed + tabs + (actions > 0 ? actions + spacing : 0);
  const bool inFirstRow = firstRow_->indexOf(headerActionsBox_) >= 0;
  // The box is moved only when its row has to change. Repeating the move on each resize would add
  // another stretch to the second row every time.
  if (oneRow != inFirstRow) {
    if (oneRow) {
      secondRow_->removeWidget(headerActionsBox_);
      // Inserted just before the collapse button, so that button stays last in the row.
      firstRow_->insertWidget(firstRow_->indexOf(collapse_), headerActionsBox_);
    } else {
      firstRow_->removeWidget(headerActionsBox_);
      secondRow_->addWidget(headerActionsBox_);
      secondRow_->addStretch(1);
    }
    // The box has already left the second row, so only layout items remain. takeAt hands over
    // their ownership, hence the delete.
    if (oneRow)
      while (secondRow_->count() > 0) delete secondRow_->takeAt(0);  // the stretch
  }
  int room = bar_->width() - fixed - (oneRow && actions > 0 ? actions + spacing : 0);
  // The strip takes what the row leaves; when that is less than its tabs, the list of
  // them all takes its place at the strip's end.
  const bool overflows = allTabs > std::min(room, widest);
  // The overflow button takes its room from the strip, so its width comes off only when it is
  // going to be shown.
  if (overflows) room -= overflow_->sizeHint().width() + spacing;
  if (overflow_->isVisibleTo(bar_) != overflows) overflow_->setVisible(overflows);
  // Never negative, even when the fixed parts alone are wider than the bar.
  strip_->setMinimumWidth(std::max(0, std::min(tabs, room)));
  // Scrolling waits for the event loop so that the layout can apply the new width first. The tab
  // may be deleted in the meantime, so the pointer is tested again when the timer fires.
  if (shownTab_) QTimer::singleShot(0, strip_, [this] {
    if (shownTab_) strip_->ensureWidgetVisible(shownTab_, 0, 0);
  });
}

// One entry per tab the strip shows, in its order, the chosen one checked; choosing one
// presses its tab.
void QueryResultContainerView::fillOverflowMenu() {
  auto* menu = overflow_->menu();
  menu->clear();
  for (int i = 0; i < tabs_->count(); ++i) {
    auto* tab = qobject_cast<QToolButton*>(tabs_->itemAt(i)->widget());
    // isHidden is true only for a tab that was hidden itself, so tabs merely scrolled out of view
    // are still listed. Spacers and other widgets fail the cast and are skipped.
    if (!tab || tab->isHidden()) continue;
    auto* action = menu->addAction(tab->text());
    action->setCheckable(true);
    action->setChecked(tab == shownTab_);
    // The entry can outlive its tab, as the menu is rebuilt only when it next opens; the guarded
    // pointer turns a late choice into nothing.
    QPointer<QToolButton> pressed(tab);
    connect(action, &QAction::triggered, this, [pressed] {
      if (pressed) pressed->click();
    });
  }
}

void QueryResultContainerView::showTab(QWidget* tab) {
  if (shownTab_ == tab) return;
  // Held as a guarded pointer, so it reads as null once the host deletes the tab.
  shownTab_ = tab;
  placeHeaderActions();
}

void QueryResultContainerView::setEmpty(bool isEmpty) {
  if (empty_ == isEmpty) return;
  empty_ = isEmpty;
  refresh();
}

void QueryResultContainerView::setCollapsed(bool isCollapsed) {
  collapsed_ = isCollapsed;
  refresh();
}

void QueryResultContainerView::refresh() {
  setSymbol(collapse_, collapsed_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
  collapse_->setToolTip(collapsed_ ? L("Expand results") : L("Collapse results"));
  // Visibility has to be set before placeHeaderActions runs, because that decides whether the
  // actions count towards the width.
  headerActionsBox_->setVisible(!collapsed_);
  divider_->setVisible(!collapsed_);
  body_->setVisible(!collapsed_);
  body_->setCurrentWidget(empty_ ? emptyState_ : contentSlot_);
  placeHeaderActions();
}

}  // namespace orvel
