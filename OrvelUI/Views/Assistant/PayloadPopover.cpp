/*
 * Builds a small popup that shows one text with ways to copy it or hand it to a callback, then
 * places it next to an anchor widget. The constructor fixes the size and fills the content, and
 * popUp() relies on that size to keep the popup on the screen. Closing it also deletes it, so each
 * instance is shown once.
 */
#include "OrvelUI/Views/Assistant/PayloadPopover.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "OrvelUI/Views/Assistant/ChatViewSupport.h"
#include "OrvelUI/Views/Assistant/CopyButton.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

PayloadPopover::PayloadPopover(const QString& title, const std::string& payload,
                               std::function<void(const std::string&)> openInTab, QWidget* parent)
    : QFrame(parent, Qt::Popup) {
  setObjectName("chatPayloadPopover");
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  // Fixed here so that width() and height() are already right in popUp(), which positions the
  // popup before showing it.
  setFixedSize(420, 260);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);
  auto* header = new QHBoxLayout;
  auto* name = plainTextLabel(title, this);
  name->setObjectName("chatPayloadTitle");
  name->setFont(OrvelTheme::Typeface::ui(11, QFont::DemiBold));
  header->addWidget(name);
  header->addStretch();
  const QString text = QString::fromStdString(payload);
  // The button's function owns its copy of the text.
  auto* copy = new CopyButton([text] { return text; }, L("Copy"), this);
  copy->setObjectName("chatPayloadCopy");
  header->addWidget(copy);
  layout->addLayout(header);
  // The payload exactly as the tool got it: no JSON or SQL formatting, nothing to edit.
  auto* body = new QPlainTextEdit(this);
  body->setObjectName("chatPayloadText");
  body->setReadOnly(true);
  body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  body->setFont(OrvelTheme::Typeface::mono(11));
  body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  body->setPlainText(text);
  layout->addWidget(body, 1);
  auto* open = new QPushButton(L("Open in a tab"), this);
  open->setObjectName("chatPayloadOpenInTab");
  open->setFlat(true);
  open->setAutoDefault(false);
  open->setFont(OrvelTheme::Typeface::ui(10, QFont::Normal));
  QPalette link = open->palette();
  link.setColor(QPalette::ButtonText, OrvelTheme::accent().resolve(open));
  open->setPalette(link);
  layout->addWidget(open, 0, Qt::AlignLeft);
  // Closed first, then opened: the tab should not come up under a popup that still grabs input.
  connect(open, &QPushButton::clicked, this, [this, openInTab = std::move(openInTab), payload] {
    // close() only schedules the deletion, so the captured callback and payload are still valid
    // for the call below.
    close();
    if (openInTab) openInTab(payload);
  });
  // setFocus() in popUp() thereby lands in the text, where the keyboard can select and scroll.
  setFocusProxy(body);
}

void PayloadPopover::popUp(QWidget* anchor) {
  QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
  if (const QScreen* screen = anchor->screen()) {
    const QRect room = screen->availableGeometry();
    // With the screen's bottom at 1079, an anchor from y 880 to 900 would need 900 + 260 = 1160,
    // so the popup moves up to 880 - 260 = 620.
    if (at.y() + height() > room.bottom()) at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height());
    // On a screen from x 0 to 1919 the largest left edge is 1919 - 420 = 1499. The inner max keeps
    // the upper limit from falling below the lower one on a narrow screen, which std::clamp does
    // not allow.
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
    // Applied last: if there is no room above either, the top edge stays visible and the bottom
    // may run off.
    at.setY(std::max(at.y(), room.top()));
  }
  move(at);
  show();
  setFocus();
}

void PayloadPopover::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    close();
    return;
  }
  QFrame::keyPressEvent(event);
}

}  // namespace orvel
