#pragma once
// The controls in the header of one of the user's messages: the pencil puts the message
// back into the composer (the next send becomes a new version of it), and with more than
// one version the arrows switch between them. Hidden for the assistant's turns and for
// messages not yet stored; the pencil also while a reply runs.
#include <QWidget>
#include <memory>

#include "OrvelUI/Models/Assistant/AIPanelController.h"

class QLabel;
class QPushButton;

namespace orvel {

class MessageVersionBar : public QWidget {
  Q_OBJECT
 public:
  MessageVersionBar(std::shared_ptr<AIPanelController> controller, QWidget* parent = nullptr);
  // `canEdit`: no reply is running.
  void setTurn(const AITurn& turn, bool canEdit);

 private:
  void step(int by);

  std::shared_ptr<AIPanelController> controller_;
  std::optional<Uuid> messageID_;
  std::vector<Uuid> versions_;
  QPushButton* edit_;
  QPushButton* previous_;
  QLabel* position_;
  QPushButton* next_;
};

}  // namespace orvel
