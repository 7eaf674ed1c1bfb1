#pragma once
// The messages typed while a reply runs, shown above the prompt field until the session
// takes each one to run after the current turn: one row per message with its first line
// and a button that takes it out of the queue. Empty and hidden while nothing waits.
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "OrvelUI/Models/Assistant/AIPanelController.h"

class QVBoxLayout;

namespace orvel {

class QueuedMessagesStrip : public QWidget {
  Q_OBJECT
 public:
  QueuedMessagesStrip(std::shared_ptr<AIPanelController> controller, QWidget* parent = nullptr);
  void refresh();

 private:
  std::shared_ptr<AIPanelController> controller_;
  QVBoxLayout* rows_;
  std::vector<std::string> shown_;
};

}  // namespace orvel
