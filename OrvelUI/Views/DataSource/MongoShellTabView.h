#pragma once
// The content of a shell tab: the toolbar (Run, Stop), the script editor and below it the
// results of the last run, one tab per statement, each a document grid with its status.
#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "OrvelUI/Models/DataSource/DataSourceTabStates.h"

class QAbstractButton;

namespace orvel {

class DataSourceResultPane;
class DataSourceStatusBar;
class DocumentGridView;
class MongoShellTextView;
class QueryResultContainerView;
class QueryTabToolbar;

struct MongoShellTabInputs {
  std::shared_ptr<MongoShellTabState> state;
  std::optional<DataSourceSession> session;
  bool isProduction = false;
  std::vector<std::string> collections;  // offered after "db."
  MongoShellTabState::Write onApplyWrite;
  std::function<void()> onRefreshSchema;  // after every run
  std::function<void()> onFocus;
};

class MongoShellTabView : public QWidget {
  Q_OBJECT

 public:
  explicit MongoShellTabView(MongoShellTabInputs inputs, QWidget* parent = nullptr);

  void run();
  void stop();

  MongoShellTextView* editor() const { return editor_; }
  QueryTabToolbar* toolbar() const { return toolbar_; }
  DocumentGridView* grid() const;
  DataSourceStatusBar* statusBar() const;
  // The "Result N" buttons, in order.
  std::vector<QAbstractButton*> resultButtons() const;

 private:
  void refresh();
  void showSelected();

  MongoShellTabInputs inputs_;
  ScopedConnection watch_;
  std::size_t buttonCount_ = 0;

  QueryTabToolbar* toolbar_;
  MongoShellTextView* editor_;
  QueryResultContainerView* results_;
  DataSourceResultPane* pane_;
};

}  // namespace orvel
