#pragma once
// The server's process list: the client sessions of the open SQL connection with id,
// user, database, state, statement and seconds, mapped from the buffer's columns by name;
// the server's background processes below them under a heading of their own, without Kill.
// Reload (button, or Ctrl+R within the panel) and Kill, which asks first (the session id
// typed on a production connection) and shows a failed termination's error in red.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/ResultBuffer.h"
#include "OrvelUI/Models/Workspace/WorkspaceViewModel.h"

class QLabel;
class QStackedWidget;
class QTableWidget;

namespace orvel {

struct ProcessRow {
  std::string pid, user, db, state, query, seconds;
  // Only ASCII digits name a session that can be terminated.
  bool canKill() const;
  // A process of the server itself (a checkpointer, a replication launcher): no user or no
  // state. It is listed apart, after the client sessions, and cannot be killed here.
  bool isBackground() const;
};
// The buffer's rows by the column names "pid", "user", "db", "state", "query" and
// "seconds", matched without regard to case; missing columns and NULLs give empty text.
std::vector<ProcessRow> processRows(const ResultBuffer& buffer);

class ProcessListView : public QWidget {
  Q_OBJECT

 public:
  ProcessListView(std::shared_ptr<WorkspaceViewModel> model, std::shared_ptr<ResultBuffer> buffer,
                  std::function<void()> onClose, QWidget* parent = nullptr);

  QTableWidget* table() const { return table_; }
  void reload();
  // Asks, then terminates the session `pid`.
  void kill(const std::string& pid);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void redraw();
  void terminate(const std::string& pid);

  std::shared_ptr<WorkspaceViewModel> model_;
  std::shared_ptr<ResultBuffer> buffer_;
  std::optional<std::string> killingPID_;
  QStackedWidget* body_;
  QTableWidget* table_;
  QLabel* killError_;
  QLabel* count_;
  std::vector<ScopedConnection> watches_;
};

}  // namespace orvel
