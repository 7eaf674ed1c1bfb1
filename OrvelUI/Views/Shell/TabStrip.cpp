/*
 * Draws a pane's tab strip and turns clicks, drags and menu choices into calls on the window's tab
 * model. The strip holds no tab state of its own: refresh() reads the pane's group from the model,
 * reduces what it would show to a signature string, and replaces the chips when that string
 * changes. Each chip keeps a copy of its tab and its active flag from when it was made, so a
 * change reaches the screen through a new chip. Overflow and scrolling are worked out after the
 * new chips are laid out, and again on each resize.
 */
#include "OrvelUI/Views/Shell/TabStrip.h"

#include <algorithm>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include "OrvelUI/Views/Commands/ShortcutKeys.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

// For the pane "g1" and the tab "t7" the payload is "g1::t7".
std::string tabDragPayload(const std::string& groupID, const std::string& tabID) { return groupID + "::" + tabID; }

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// ---- Chip -----------------------------------------------------------------------------

TabChip::TabChip(WindowContext window, WorkspaceTab tab, std::string groupID, bool active, QWidget* parent)
    : QWidget(parent), window_(std::move(window)), tab_(std::move(tab)), groupID_(std::move(groupID)), active_(active) {
  setObjectName("tabChip");
  setProperty("tabID", q(tab_.id()));
  setFixedHeight(24);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(9, 0, 4, 0);
  row->setSpacing(4);
  auto* icon = new QLabel(this);
  // The pixmap no longer tells which symbol it came from, so the name is kept beside it as a
  // property, as setSymbol does for buttons.
  icon->setPixmap(themeSymbol(q(tab_.systemImage())).pixmap(12, 12));
  icon->setProperty(symbolProperty, q(tab_.systemImage()));
  row->addWidget(icon);
  title_ = new QLabel(q(tab_.title()), this);
  title_->setObjectName("tabChipTitle");
  // Left to itself a QLabel guesses the format, and a title such as "<b>x</b>" would be shown as
  // bold text instead of as written.
  title_->setTextFormat(Qt::PlainText);
  row->addWidget(title_);
  close_ = new SharedIconButton("xmark", L("Close Tab"), IconButtonStyle{10, false, false}, this);
  close_->setObjectName("tabChipClose");
  close_->setLabelStyle({false});
  close_->setFixedSize(20, 20);
  auto* opacity = new QGraphicsOpacityEffect(close_);
  // Set once: when another tab becomes active, refresh() makes new chips and with them new
  // opacities.
  opacity->setOpacity(active_ ? 0.85 : 0.45);
  close_->setGraphicsEffect(opacity);
  connect(close_, &QAbstractButton::clicked, this, [this] { close(); });
  row->addWidget(close_);
  HoverHighlight::install(close_, 4);
  HoverHighlight::install(this, 6);
}

QAbstractButton* TabChip::closeButton() const { return close_; }
QString TabChip::title() const { return title_->text(); }

void TabChip::paintEvent(QPaintEvent*) {
  // An inactive chip has no background of its own, so the strip's shows through.
  if (!active_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(rect(), 6, 6);
  painter.fillPath(path, palette().color(QPalette::Highlight).lighter(160));
}

void TabChip::mousePressEvent(QMouseEvent* event) {
  // A left press is kept from the base class, which would ignore it; the chip must accept the
  // press to be sent the moves and the release that follow.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressPosition_ = event->position().toPoint();
  pressed_ = true;
}

void TabChip::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
  // Shorter moves still count as a click. With a drag distance of 10, a move of 6 right and 5 down
  // (11 in all) starts a drag, and 5 and 4 (9) does not.
  if ((event->position().toPoint() - pressPosition_).manhattanLength() < QApplication::startDragDistance()) return;
  // Cleared before the drag starts, so that neither a later move starts a second one nor a release
  // is taken for a click.
  pressed_ = false;
  auto* data = new QMimeData;
  data->setText(q(tabDragPayload(groupID_, tab_.id())));
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->setPixmap(grab());
  // The drop may rebuild the strip; nothing of this chip is touched afterwards.
  drag->exec(Qt::MoveAction);
}

// Activates the tab on release and not on press, since only then is it known that the press did
// not become a drag.
void TabChip::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && pressed_) {
    pressed_ = false;
    window_.model->tabs().focusTab(tab_.id(), groupID_);
  }
}

void TabChip::contextMenuEvent(QContextMenuEvent* event) {
  // The menu has no parent; the unique_ptr keeps it alive while exec() blocks and deletes it on
  // return.
  auto menu = makeContextMenu();
  menu->exec(event->globalPos());
}

std::unique_ptr<QMenu> TabChip::makeContextMenu() {
  auto menu = std::make_unique<QMenu>();
  menu->setObjectName("tabChipMenu");
  // Tool tabs never leave the window; a window of its own needs the application's scene.
  if (tab_.kind() != WorkspaceTab::Kind::tool && window_.commands.canOpenWindows()) {
    menu->addAction(L("Move to New Window"), this, [this] { moveToNewWindow(); });
    menu->addSeparator();
  }
  menu->addAction(L("Close Tab"), this, [this] { close(); });
  menu->addAction(L("Close Other Tabs"), this, [this] { closeOthers(); });
  menu->addAction(L("Close All Tabs"), this, [this] { closeAll(); });
  return menu;
}

// Hides QWidget::close(): called on a chip, this asks to close the tab in the model and leaves the
// widget alone. The chip goes when a later refresh() no longer finds the tab.
void TabChip::close() {
  // The callback gets copies and not the chip, because a refresh can delete this chip before the
  // callback runs.
  auto model = window_.model;
  std::string tabID = tab_.id();
  std::string groupID = groupID_;
  window_.commands.closeTabWithConfirmation({tab_},
                                            [model, tabID, groupID] { model->tabs().closeTab(tabID, groupID); });
}

void TabChip::closeOthers() {
  auto model = window_.model;
  std::string keep = tab_.id();
  // The confirmation is given exactly the tabs other than the kept one. They come from the model's
  // tab list, not from this pane's group.
  std::vector<WorkspaceTab> others;
  for (const auto& t : model->tabs().tabs()) {
    if (t.id() != keep) others.push_back(t);
  }
  window_.commands.closeTabWithConfirmation(others, [model, keep] { model->tabs().closeOtherTabs(keep); });
}

void TabChip::closeAll() {
  auto model = window_.model;
  window_.commands.closeTabWithConfirmation(model->tabs().tabs(), [model] { model->tabs().closeAllTabs(); });
}

void TabChip::moveToNewWindow() {
  std::string tabID = tab_.id();
  window_.model->tabs().detachTab(tabID);
  if (window_.commands.canOpenWindows()) window_.commands.openWindow("detached-tab", tabID);
}

// ---- Strip ----------------------------------------------------------------------------

TabStrip::TabStrip(WindowContext window, std::string groupID, QWidget* parent)
    : QWidget(parent), window_(std::move(window)), groupID_(std::move(groupID)) {
  setObjectName("tabStrip");
  setAutoFillBackground(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  badge_ = new QLabel(this);
  badge_->setObjectName("paneBadge");
  badge_->setFixedSize(16, 16);
  badge_->setAlignment(Qt::AlignCenter);
  badge_->setFont(OrvelTheme::Typeface::ui(10, QFont::Bold));
  row->addSpacing(6);
  row->addWidget(badge_);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("tabChipScroll");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  // The 24 pixels of a chip plus the row's margins of 4 above and 4 below.
  scroll_->setFixedHeight(32);
  chipRow_ = new QWidget(scroll_);
  chipRow_->setObjectName("tabChipRow");
  chipLayout_ = new QHBoxLayout(chipRow_);
  chipLayout_->setContentsMargins(6, 4, 6, 4);
  chipLayout_->setSpacing(2);
  // The stretch stays the last item and pushes the chips to the left; refresh() inserts chips in
  // front of it.
  chipLayout_->addStretch();
  scroll_->setWidget(chipRow_);
  // A click on the strip outside a chip focuses the pane.
  chipRow_->installEventFilter(this);
  scroll_->viewport()->installEventFilter(this);
  row->addWidget(scroll_, 1);
  // Tabs that do not fit stay reachable through a menu of all the pane's tabs.
  overflow_ = new QToolButton(this);
  overflow_->setObjectName("tabOverflow");
  overflow_->setIcon(themeSymbol("chevron.down"));
  overflow_->setToolTip(L("All Tabs"));
  overflow_->setAutoRaise(true);
  overflow_->setPopupMode(QToolButton::InstantPopup);
  auto* overflowMenu = new QMenu(overflow_);
  overflowMenu->setObjectName("tabOverflowMenu");
  // Filled each time it opens, so the entries and the check mark follow the model without being
  // kept up to date in between.
  connect(overflowMenu, &QMenu::aboutToShow, this, [this, overflowMenu] { fillOverflowMenu(overflowMenu); });
  overflow_->setMenu(overflowMenu);
  overflow_->hide();
  row->addWidget(overflow_);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::VLine);
  divider->setFixedHeight(18);
  row->addWidget(divider);
  row->addSpacing(8);
  splitRight_ = new SharedIconButton("rectangle.split.2x1", L("Split Right"), IconButtonStyle{12, false, false}, this);
  splitRight_->setObjectName("splitRight");
  splitRight_->setLabelStyle({false});
  showSplitShortcut();
  connect(splitRight_, &QAbstractButton::clicked, this, [this] { window_.model->tabs().splitRight(groupID_); });
  row->addWidget(splitRight_);
  row->addSpacing(4);
  splitDown_ = new SharedIconButton("rectangle.split.1x2", L("Split Down"), IconButtonStyle{12, false, false}, this);
  splitDown_->setObjectName("splitDown");
  splitDown_->setLabelStyle({false});
  connect(splitDown_, &QAbstractButton::clicked, this, [this] { window_.model->tabs().splitDown(groupID_); });
  row->addWidget(splitDown_);
  row->addSpacing(4);
}

// Null when the pane shows no such tab. The pointer is good only until refresh() next rebuilds the
// chips.
TabChip* TabStrip::chip(const std::string& tabID) const {
  for (auto* c : chips_) {
    if (c->tab().id() == tabID) return c;
  }
  return nullptr;
}

void TabStrip::fillOverflowMenu(QMenu* menu) {
  menu->clear();
  auto group = window_.model->tabs().group(groupID_);
  for (auto* c : chips_) {
    auto* action = menu->addAction(QString::fromStdString(c->tab().title()));
    action->setCheckable(true);
    // With no group or no active tab, no entry is checked.
    action->setChecked(group && group->activeTabID == c->tab().id());
    connect(action, &QAction::triggered, this,
            [model = window_.model, id = c->tab().id(), groupID = groupID_] { model->tabs().focusTab(id, groupID); });
  }
}

// Shows the overflow menu only while chips are hidden, and scrolls the active chip into view.
void TabStrip::updateOverflow() {
  // Compares the width the chips ask for with the width there is: chips wanting 900 pixels in a
  // viewport of 600 bring up the button.
  overflow_->setVisible(chipRow_->sizeHint().width() > scroll_->viewport()->width());
  auto group = window_.model->tabs().group(groupID_);
  if (!group || !group->activeTabID) return;
  // A chip just added has no place yet until the row is laid out and as wide as its chips
  // (the scroll area widens it on a later pass): place them now, or the new chip is
  // "scrolled to" at the row's start.
  chipLayout_->activate();
  // The row is as wide as its chips need but never narrower than the viewport: 900 for chips
  // needing 900 in a viewport of 600, and 600 for chips needing 300.
  int wanted = std::max(chipRow_->minimumSizeHint().width(), scroll_->viewport()->width());
  if (chipRow_->width() != wanted) chipRow_->resize(wanted, chipRow_->height());
  chipLayout_->activate();
  if (auto* active = chip(*group->activeTabID)) scroll_->ensureWidgetVisible(active, 8, 0);
}

void TabStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateOverflow();
}

// isVisibleTo() asks whether the badge would show if the strip did, so the answer is right even
// before the window is on screen.
QLabel* TabStrip::paneBadge() const { return badge_->isVisibleTo(this) ? badge_ : nullptr; }
QAbstractButton* TabStrip::splitRightButton() const { return splitRight_; }
QAbstractButton* TabStrip::splitDownButton() const { return splitDown_; }

bool TabStrip::eventFilter(QObject* watched, QEvent* event) {
  // The release is only observed: returning false lets it go on to the widget it was meant for.
  if ((watched == chipRow_ || watched == scroll_->viewport()) && event->type() == QEvent::MouseButtonRelease)
    window_.model->tabs().setFocusedGroupID(groupID_);
  return false;
}

// Split Right is the menu's Split Editor for this pane: its tooltip names that key.
void TabStrip::showSplitShortcut() {
  // Built anew on each call from the window's defaults, so the tooltip names the key now in force.
  ShortcutStore store(window_.commands.defaults());
  splitRight_->setToolTip(withShortcut(L("Split Right"), keySequence(store.resolved(ShortcutAction::splitEditor))));
}

void TabStrip::refresh() {
  showSplitShortcut();  // the shortcut may have been changed in the settings meanwhile
  const auto& model = *window_.model;
  auto group = model.tabs().group(groupID_);
  // Panes are numbered only while there are two or more; 0 for none.
  int pane = 0;
  if (model.tabs().groups().size() >= 2) pane = model.tabs().paneNumber(groupID_).value_or(0);
  bool focused = model.tabs().focusedGroupID() == groupID_;

  // Holds the pane number, the focus, the active tab, and each tab's id and title in order. Pane
  // 2, focused, with the single active tab "a" titled "Users" gives "2F|a|a", the separator \x1F
  // and "Users". Anything newly shown that can change must be added here, or its change alone will
  // not rebuild the strip.
  std::string signature = std::to_string(pane) + (focused ? "F" : "-");
  std::vector<WorkspaceTab> shown;
  if (group) {
    signature += "|" + group->activeTabID.value_or("");
    for (const auto& id : group->tabIDs) {
      // An id without its tab gets no chip.
      auto tab = model.tabs().tab(id);
      if (!tab) continue;
      signature += "|" + id + "\x1F" + tab->title();
      shown.push_back(*tab);
    }
  }
  if (signature == shownSignature_ && !chips_.empty() == !shown.empty()) return;
  shownSignature_ = signature;

  badge_->setVisible(pane != 0);
  if (pane != 0) {
    badge_->setText(QString::number(pane));
    badge_->setToolTip(L("Pane %lld", pane));
    badge_->setAccessibleName(L("Pane %lld", pane));
    // The badge's colours depend on the focus, which is why the focus is part of the signature.
    QColor circle = focused ? OrvelTheme::accent().resolve(this) : palette().color(QPalette::Midlight);
    QColor digits = focused ? QColor(Qt::white) : palette().color(QPalette::PlaceholderText);
    badge_->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; }").arg(circle.name(), digits.name()));
  }

  for (auto* old : chips_) {
    // The old chips must leave the layout now, because the insert positions below count from zero.
    chipLayout_->removeWidget(old);
    // deleteLater() waits for the event loop, so the chip is hidden until then. Deleting it at
    // once could destroy a chip whose own event handler led to this refresh.
    old->hide();
    old->deleteLater();
  }
  chips_.clear();
  for (const auto& tab : shown) {
    // shown has tabs only when the group was found, so group can be dereferenced here.
    bool active = group->activeTabID && *group->activeTabID == tab.id();
    auto* c = new TabChip(window_, tab, groupID_, active, chipRow_);
    // The count of chips so far is the next position: the first goes to 0, the second to 1, each
    // ahead of the stretch.
    chipLayout_->insertWidget(static_cast<int>(chips_.size()), c);
    chips_.push_back(c);
  }
  // After the new chips are laid out.
  QTimer::singleShot(0, this, [this] { updateOverflow(); });
}

}  // namespace orvel
