#pragma once
// The right-hand pane of the key browser: one key with its time to live and its value, a
// string shown read-only and every collection type in its editor, and the error text of
// the last write. A view over KeyValueDetailState; it performs no I/O itself.
#include <QWidget>
#include <memory>
#include <string>

#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/KeyValue/KeyValueDetailState.h"

class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace orvel {

class KeyValueDetailView : public QWidget {
  Q_OBJECT

 public:
  // Starts reading `key` at once.
  KeyValueDetailView(const std::string& key, bool canWrite, KeyValueBrowserActions actions, QWidget* parent = nullptr);

  // Shows another key; the view is kept and reads the new key itself.
  void setKey(const std::string& key);
  const std::shared_ptr<KeyValueDetailState>& state() const { return state_; }

  QLabel* keyLabel() const { return key_; }
  // Visible only while the time to live is known.
  QWidget* ttlLabel() const { return ttl_; }
  QString ttlText() const;
  // What the value slot shows now: the progress indicator, the read error, an editor or
  // a text label; null when it shows nothing.
  QWidget* valueWidget() const { return value_; }
  QLabel* writeErrorLabel() const { return writeError_; }

 private:
  void showKey();
  void showTTL();
  void showValueSlot();
  void showWriteError();
  QWidget* valueView(const KeyValueValue& value);

  std::shared_ptr<KeyValueDetailState> state_;
  ScopedConnection watch_;
  QLabel* key_;
  QWidget* ttl_;
  QLabel* ttlText_;
  QVBoxLayout* slot_;
  QWidget* value_ = nullptr;
  QLabel* writeError_;
};

}  // namespace orvel
