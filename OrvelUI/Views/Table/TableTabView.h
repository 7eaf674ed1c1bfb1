#pragma once
// The content of a table data tab: a toolbar (filter, reload, add and delete rows, more
// rows, export), the table's rows in the result grid with its staged edits, and the
// status bar with Apply and Discard. The rows, sort, filter and edits live in the tab's
// TableTabState; the view passes user actions on and redraws when the state changes.
#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "OrvelCore/Session.h"
#include "OrvelUI/Models/Table/TableTabState.h"

class QLabel;
class QPushButton;

namespace orvel {

class BufferStatusBar;
class DataGridView;

struct TableTabInputs {
  std::shared_ptr<TableTabState> state;
  std::optional<Session> session;  // none: not connected
  bool isProduction = false;
  std::function<void(const ForeignKeyInfo&, const OrvelValue&)> onOpenReference;
  // Whether the user has a transaction of their own open on the session.
  std::function<bool()> userTransactionOpen;
};

class TableTabView : public QWidget {
  Q_OBJECT

 public:
  explicit TableTabView(TableTabInputs inputs, QWidget* parent = nullptr);

  DataGridView* grid() const { return grid_; }
  // The last reason a user action was refused (a cell that takes no text, a paste).
  const QString& refusal() const { return refusal_; }

  void openFilter();
  void reload();
  void addRow();
  void deleteSelectedRows();
  void loadMore();
  void exportRows();
  void exportSQL();
  void apply();

 private:
  void refresh();
  void refreshGridOptions();
  void viewCell(int row, int column);
  void refuse(const std::string& reason);
  // What the last export said (how many rows it wrote, or its error).
  void showMessage(const QString& message);
  void loadMoreWhenScrolledToEnd();

  TableTabInputs inputs_;
  std::shared_ptr<TableTabState> state_;
  DataGridView* grid_;
  BufferStatusBar* statusBar_;
  QLabel* countLabel_;
  QLabel* noticeLabel_;
  QPushButton* filterButton_;
  QPushButton* loadMoreButton_;
  QPushButton* addRowButton_;
  QPushButton* deleteRowsButton_;
  QString refusal_;
  // What the last export said; the tab's next read or apply replaces it.
  QString message_;
  bool fitted_ = false;
  std::vector<ScopedConnection> connections_;
};

}  // namespace orvel
