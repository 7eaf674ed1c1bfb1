/*
 * Shows a centred message in place of a user list, with a Close button at the bottom that runs the
 * caller's callback.
 */
#include "OrvelUI/Views/Administration/UserManagementInfoView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

UserManagementInfoView::UserManagementInfoView(const QString& message, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
  setObjectName("userManagementInfoView");
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(L("Users"), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  // Equal stretches above and below the text keep it in the middle of the space between title and
  // footer.
  layout->addStretch();
  auto* text = new QLabel(message, this);
  text->setObjectName("userManagementInfo");
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  text->setContentsMargins(24, 0, 24, 0);
  layout->addWidget(text);
  layout->addStretch();
  auto* footer = new QHBoxLayout;
  footer->addStretch();
  auto* close = new QPushButton(L("Close"), this);
  close->setObjectName("usersClose");
  // The callback is copied into the slot; with none set, Close does nothing.
  connect(close, &QPushButton::clicked, this, [onClose] {
    if (onClose) onClose();
  });
  footer->addWidget(close);
  layout->addLayout(footer);
}

}  // namespace orvel
