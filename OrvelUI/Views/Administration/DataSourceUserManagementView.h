#pragma once
// The users of a document store with their roles: a Drop button per row (asked first),
// New User… and Reload. A first load that fails says so; a later failed reload keeps the
// rows it had.
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrvelDataSourceKit/DataSourceModel.h"
#include "OrvelUI/Views/Administration/DataSourceUserDesignerSheet.h"

class QLabel;
class QTableWidget;

namespace orvel {

class DataSourceUserManagementView : public QWidget {
  Q_OBJECT

 public:
  struct Operations {
    std::function<void(std::function<void(std::vector<DataSourceUserInfo>)> loaded,
                       std::function<void(std::exception_ptr)> failed)>
        load;
    std::function<void(const std::string& user, std::function<void(std::optional<std::string>)> done)> drop;
    DataSourceUserDesignerSheet::Apply create;
    std::function<void()> close;
  };
  explicit DataSourceUserManagementView(Operations operations, QWidget* parent = nullptr);

  QTableWidget* table() const { return table_; }
  QLabel* messageLabel() const { return message_; }
  QLabel* dropErrorLabel() const { return dropError_; }
  DataSourceUserDesignerSheet* designer() const;
  // Asked before a drop; tests answer it. By default a question box.
  std::function<bool(const QString& question)> confirm;

  void reload(std::function<void()> then = nullptr);
  void openDesigner();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void drop(const std::string& user);

  Operations ops_;
  std::vector<DataSourceUserInfo> users_;
  std::optional<std::string> loadError_;
  bool loading_ = false;
  std::optional<std::string> droppingUser_;
  QTableWidget* table_;
  QLabel* message_;
  QLabel* dropError_;
  QLabel* count_;
  // Cleared by Qt as the sheet goes, also when it goes with this view: a handler of its
  // destruction would run after this view's own destructor.
  QPointer<DataSourceUserDesignerSheet> designer_;
};

}  // namespace orvel
