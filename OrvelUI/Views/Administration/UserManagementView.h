#pragma once
// The users of a SQL engine: user, host, superuser and can-login as the engine's list
// statement returns them, a Drop button per row (the danger confirmation of the query
// runtime asks first; the engine's own accounts have none), New User… and Reload.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OrvelCore/ResultBuffer.h"
#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Views/Administration/UserDesignerSheet.h"

class QLabel;
class QTableWidget;

namespace orvel {

class UserManagementView : public QWidget {
  Q_OBJECT

 public:
  struct Operations {
    std::function<void()> reload;
    std::function<void(const std::string& user, const std::optional<std::string>& host,
                       std::function<void(std::optional<std::string>)> done)>
        drop;
    UserDesignerSheet::Preview preview;
    UserDesignerSheet::Apply create;
    std::function<void()> close;
  };
  UserManagementView(std::shared_ptr<ResultBuffer> buffer, DriverID driver, Operations operations,
                     QWidget* parent = nullptr);

  QTableWidget* table() const { return table_; }
  QLabel* dropErrorLabel() const { return dropError_; }
  UserDesignerSheet* designer() const;
  void openDesigner();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void drop(const std::string& user, const std::string& host);

  std::shared_ptr<ResultBuffer> buffer_;
  DriverID driver_;
  Operations ops_;
  std::optional<std::string> droppingUser_;
  QTableWidget* table_;
  QLabel* empty_;  // "No users", or why the list could not be read
  QLabel* dropError_;
  QLabel* count_;
  // Cleared by Qt as the sheet goes, also when it goes with this view: a handler of its
  // destruction would run after this view's own destructor.
  QPointer<UserDesignerSheet> designer_;
  ScopedConnection rowsWatch_;
  ScopedConnection columnsWatch_;
  ScopedConnection stateWatch_;
};

}  // namespace orvel
