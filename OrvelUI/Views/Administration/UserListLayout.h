#pragma once
// The layout both user lists share (database users and data-source users): a "Users"
// heading with New User… and Reload (Ctrl+R inside the list), the table, the list's own
// notice below it, the line a failed drop leaves, and a footer with the count and Close.
#include <QStringList>
#include <functional>

class QLabel;
class QTableWidget;
class QWidget;

namespace orvel {

struct UserListActions {
  std::function<void()> newUser;
  std::function<void()> reload;
  std::function<void()> close;
};

struct UserListParts {
  QTableWidget* table;
  QLabel* dropError;
  QLabel* count;
};

// Lays the list out on `owner`; `notice` (the empty or loading text) goes under the table.
UserListParts layOutUserList(QWidget* owner, const QStringList& columns, QWidget* notice, UserListActions actions);

}  // namespace orvel
