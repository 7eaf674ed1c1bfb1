/*
 * Shows the version and edit controls for one chat message and turns clicks into controller calls.
 * setTurn() decides what is visible and caches the message's id and the ids of its sibling
 * versions; the button handlers later work from that cache alone. The bar changes nothing about
 * the shown version itself: after a click it keeps its state until setTurn() is called again.
 */
#include "OrvelUI/Views/Assistant/MessageVersionBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

namespace {
QPushButton* flatButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFlat(true);
  button->setAutoDefault(false);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}
}  // namespace

MessageVersionBar::MessageVersionBar(std::shared_ptr<AIPanelController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
  setObjectName("chatMessageVersions");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  previous_ = flatButton(QStringLiteral("\xE2\x80\xB9"), "chatPreviousVersion", this);
  position_ = new QLabel(this);
  position_->setObjectName("chatVersionLabel");
  next_ = flatButton(QStringLiteral("\xE2\x80\xBA"), "chatNextVersion", this);
  edit_ = flatButton(QString(), "chatEditMessage", this);
  setSymbol(edit_, QStringLiteral("pencil"));
  edit_->setToolTip(L("Edit Message"));
  edit_->setAccessibleName(L("Edit Message"));
  row->addWidget(previous_);
  row->addWidget(position_);
  row->addWidget(next_);
  row->addWidget(edit_);
  connect(previous_, &QPushButton::clicked, this, [this] { step(-1); });
  connect(next_, &QPushButton::clicked, this, [this] { step(1); });
  connect(edit_, &QPushButton::clicked, this, [this] {
    if (messageID_) controller_->beginEditingMessage(*messageID_);
  });
  // Stays hidden until setTurn() has a message to offer controls for.
  hide();
}

void MessageVersionBar::setTurn(const AITurn& turn, bool canEdit) {
  // A message without a full answer is not stored as a version yet: it can be taken back
  // into the draft, with no versions to step through.
  if (turn.isRetryable()) {
    setVisible(true);
    messageID_ = turn.id;
    // With the list empty, step() finds no position and returns, so versions of a message shown
    // earlier cannot be selected from here.
    versions_.clear();
    edit_->setVisible(canEdit);
    for (QWidget* part : std::initializer_list<QWidget*>{previous_, position_, next_}) part->hide();
    return;
  }
  const bool editable = turn.role == AITurn::Role::user && turn.messageID;
  setVisible(editable);
  if (!editable) return;
  // The versions are read from the store; not again while a reply streams.
  if (canEdit || messageID_ != turn.messageID) versions_ = controller_->siblingIDs(turn);
  // Assigned only after the comparison above, which needs the id from the previous call to notice
  // that the bar now shows another message.
  messageID_ = turn.messageID;
  edit_->setVisible(canEdit);  // no editing while a reply runs
  const auto at = std::find(versions_.begin(), versions_.end(), *messageID_);
  // The arrows need a second version and a known position; a list that lacks the current message
  // hides them too.
  const bool several = versions_.size() > 1 && at != versions_.end();
  for (QWidget* part : std::initializer_list<QWidget*>{previous_, position_, next_}) part->setVisible(several);
  if (!several) return;
  const auto index = at - versions_.begin();
  // The index counts from 0 and the label from 1: the second of three versions has index 1, reads
  // "2/3" and has a neighbour on both sides.
  position_->setText(QStringLiteral("%1/%2").arg(index + 1).arg(versions_.size()));
  previous_->setEnabled(canEdit && index > 0);
  next_->setEnabled(canEdit && index + 1 < static_cast<std::ptrdiff_t>(versions_.size()));
}

// Looks the current message up again and moves by `by` positions. With three versions at index 2,
// a step of 1 gives target 3, which is out of range, so nothing is selected.
void MessageVersionBar::step(int by) {
  if (!messageID_) return;
  const auto at = std::find(versions_.begin(), versions_.end(), *messageID_);
  if (at == versions_.end()) return;
  const auto target = (at - versions_.begin()) + by;
  if (target < 0 || target >= static_cast<std::ptrdiff_t>(versions_.size())) return;
  controller_->selectSibling(versions_[static_cast<std::size_t>(target)]);
}

}  // namespace orvel
