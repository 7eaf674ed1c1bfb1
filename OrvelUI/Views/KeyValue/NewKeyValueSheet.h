#pragma once
// The modal sheet in which the user creates a string key: key, value and an optional time
// to live, with the command the creation sends shown as they type. A view over
// NewKeySheetState; the creation itself is the caller's `onCreate`.
#include <QDialog>
#include <functional>
#include <memory>

#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/KeyValue/NewKeySheetState.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace orvel {

class NewKeyValueSheet : public QDialog {
  Q_OBJECT

 public:
  // `onClose` hides the sheet: after "Cancel", Escape or a successful creation.
  NewKeyValueSheet(NewKeySheetState::Preview preview, NewKeySheetState::Create onCreate, std::function<void()> onClose,
                   QWidget* parent = nullptr);

  const std::shared_ptr<NewKeySheetState>& state() const { return state_; }
  QLineEdit* keyField() const { return key_; }
  QLineEdit* valueField() const { return value_; }
  QLineEdit* ttlField() const { return ttl_; }
  QLabel* previewLabel() const { return preview_; }
  QLabel* errorLabel() const { return error_; }
  QPushButton* createButton() const { return create_; }
  QPushButton* cancelButton() const { return cancel_; }

  // Escape and "Cancel": hide through onClose; a running creation is left to finish.
  void reject() override;

 private:
  void refresh();

  std::shared_ptr<NewKeySheetState> state_;
  ScopedConnection watch_;
  QLineEdit* key_;
  QLineEdit* value_;
  QLineEdit* ttl_;
  QLabel* preview_;
  QLabel* error_;
  QPushButton* cancel_;
  QPushButton* create_;
  QProgressBar* progress_;
};

}  // namespace orvel
