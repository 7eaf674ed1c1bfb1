#pragma once
// What the search and vector query tabs share: the toolbar (Run, Stop, Save when the host
// saves), the JSON script editor, and below it the result of the last run. Everything the
// tab knows lives in its state; the view binds to it and reports upward only through the
// host's closures.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "OrvelUI/Models/DataSource/DataSourceTabStates.h"

class QAbstractButton;
class QSplitter;

namespace orvel {

class DataSourceResultPane;
class MongoShellTextView;
class QueryTabToolbar;

struct JSONQueryTabInputs {
  std::optional<DataSourceSession> session;
  bool isProduction = false;
  std::vector<std::string> collections;  // the store's collection or index names
  JSONQueryTabState::Write onApplyWrite;   // previews, confirms and applies one write
  std::function<void()> onRefreshSchema;   // after every run
  std::function<void()> onSave;            // none: no Save button
  std::function<void()> onFocus;           // the user works in this tab
};

class JSONQueryTabView : public QWidget {
  Q_OBJECT
 public:
  void run();
  void stop();

  QueryTabToolbar* toolbar() const { return toolbar_; }
  MongoShellTextView* editor() const { return editor_; }
  DataSourceResultPane* results() const { return results_; }
  QAbstractButton* saveButton() const { return save_; }

 protected:
  JSONQueryTabView(std::shared_ptr<JSONQueryTabState> state, JSONQueryTabInputs inputs, QWidget* parent);
  // Puts the editor area (the editor itself, or a stack holding it) above the results.
  void placeEditor(QWidget* editorArea);
  virtual void refresh();
  // The editor takes the keyboard when the state asks for it and the editor is shown.
  void takeFocusIfAsked();
  void reportFocus();

  JSONQueryTabInputs inputs_;

 private:
  std::shared_ptr<JSONQueryTabState> state_;
  ScopedConnection watch_;
  QueryTabToolbar* toolbar_;
  QAbstractButton* save_ = nullptr;
  QSplitter* split_;
  MongoShellTextView* editor_;
  DataSourceResultPane* results_;
};

}  // namespace orvel
