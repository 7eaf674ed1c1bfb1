#pragma once
// The agent service's address and token. The token field never shows the stored token:
// left empty it keeps it; "Remove Token" deletes it from the keychain.
#include <QDialog>
#include <memory>

#include "OrvelUI/Models/Assistant/AIServiceSettings.h"

class QLabel;
class QLineEdit;

namespace orvel {

class AIServiceSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  AIServiceSettingsDialog(std::shared_ptr<AIServiceSettings> settings, std::shared_ptr<AIPanelController> controller,
                          QWidget* parent = nullptr);

 private:
  void save();

  std::shared_ptr<AIServiceSettings> settings_;
  std::shared_ptr<AIPanelController> controller_;
  QLineEdit* address_;
  QLineEdit* token_;
  QLabel* error_;
  bool removeToken_ = false;
};

}  // namespace orvel
