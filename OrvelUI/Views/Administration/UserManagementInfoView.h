#pragma once
// What the Users tab shows for a connection without database users to manage: why, in
// one sentence, and Close.
#include <QWidget>
#include <functional>

namespace orvel {

class UserManagementInfoView : public QWidget {
  Q_OBJECT

 public:
  UserManagementInfoView(const QString& message, std::function<void()> onClose, QWidget* parent = nullptr);
};

}  // namespace orvel
