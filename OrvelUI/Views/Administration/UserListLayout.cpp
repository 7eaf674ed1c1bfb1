/*
 * Builds the widgets of a user list on a given owner, top to bottom, and wires the buttons to the
 * caller's callbacks. Rows are not filled in here: the caller gets back the table, the drop error
 * line and the count label and keeps them up to date. Nothing is remembered between calls.
 */
#include "OrvelUI/Views/Administration/UserListLayout.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedLabels.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

// The owner must not have a layout yet, as one is installed on it here.
UserListParts layOutUserList(QWidget* owner, const QStringList& columns, QWidget* notice, UserListActions actions) {
  // Copies the callback into the slot, so the caller's `actions` may go once the function returns;
  // an unset callback makes the button do nothing.
  auto call = [](const std::function<void()>& action) {
    return [action] {
      if (action) action();
    };
  };
  auto* layout = new QVBoxLayout(owner);
  auto* header = new QHBoxLayout;
  header->addWidget(boldLabel(L("Users"), owner));
  header->addStretch();
  auto* newUser = new QPushButton(themeSymbol("plus"), L("New User\xE2\x80\xA6"), owner);
  newUser->setObjectName("usersNew");
  QObject::connect(newUser, &QPushButton::clicked, owner, call(actions.newUser));
  auto* reload = new QPushButton(themeSymbol("arrow.clockwise"), L("Reload"), owner);
  reload->setObjectName("usersReload");
  QObject::connect(reload, &QPushButton::clicked, owner, call(actions.reload));
  // Widget-wide, so it never competes with the menu's Ctrl+R.
  new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), owner, call(actions.reload), Qt::WidgetWithChildrenShortcut);
  header->addWidget(newUser);
  header->addWidget(reload);
  layout->addLayout(header);

  UserListParts parts{};
  parts.table = new QTableWidget(0, static_cast<int>(columns.size()), owner);
  parts.table->setObjectName("usersTable");
  parts.table->setHorizontalHeaderLabels(columns);
  parts.table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  parts.table->verticalHeader()->hide();
  parts.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Table and notice have the same stretch, so whichever the caller leaves visible fills the space
  // between header and footer.
  layout->addWidget(parts.table, 1);
  layout->addWidget(notice, 1);
  parts.dropError = errorLabel(owner, "usersDropError");
  layout->addWidget(parts.dropError);

  auto* footer = new QHBoxLayout;
  parts.count = new QLabel(owner);
  parts.count->setObjectName("usersCount");
  footer->addWidget(parts.count);
  footer->addStretch();
  auto* close = new QPushButton(L("Close"), owner);
  close->setObjectName("usersClose");
  QObject::connect(close, &QPushButton::clicked, owner, call(actions.close));
  footer->addWidget(close);
  layout->addLayout(footer);
  return parts;
}

}  // namespace orvel
