#pragma once
// The working area of the main window. It shows exactly one of: the connection error,
// a connecting indicator, the key-value browser, an empty state without connection, an
// empty state without tabs, or the panes with their tabs. The choice is made afresh at
// every refresh; switching replaces the whole content.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "OrvelPlatform/Uuid.h"

#include "OrvelUI/Views/Common/WindowContext.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedLayout;

namespace orvel {

class WorkspacePaneContainer;

// An empty state: a large symbol, a title and a description.
class WorkspaceEmptyState : public QWidget {
  Q_OBJECT

 public:
  WorkspaceEmptyState(const QString& symbol, const QString& title, const QString& description,
                      QWidget* parent = nullptr);
  QString title() const;
  QString description() const;
  QString symbol() const;
  // A button in the row under the description.
  QPushButton* addAction(const QString& objectName, const QString& text, const QString& toolTip,
                         std::function<void()> action);

 private:
  QHBoxLayout* actions_;
  QLabel* title_;
  QLabel* description_;
  QString symbol_;
};

class WorkspaceDetailArea : public QWidget {
  Q_OBJECT

 public:
  enum class Mode { connectionError, connecting, keyValue, noConnection, noTabs, panes };

  WorkspaceDetailArea(WindowContext window, QWidget* parent);
  void refresh();

  Mode mode() const { return mode_; }
  // The widget shown now (an empty state, the indicator, the browser or the panes).
  QWidget* content() const { return content_; }
  WorkspacePaneContainer* panes() const;

 private:
  struct Choice {
    Mode mode;
    std::string text;              // the error, or the no-tabs hint
    bool keepsSession = false;     // an error shown over a session that is still open
    std::optional<Uuid> kvSession; // the browser belongs to one session
    bool operator==(const Choice&) const = default;
  };
  Choice choose() const;
  // The connection is to a search store, whose tables are indexes.
  bool isSearchStore() const;
  QWidget* make(const Choice& choice);
  QWidget* makeConnectionError(const Choice& choice);

  WindowContext window_;
  QStackedLayout* stack_;
  QWidget* content_ = nullptr;
  Mode mode_ = Mode::noConnection;
  std::optional<Choice> shown_;
};

}  // namespace orvel
