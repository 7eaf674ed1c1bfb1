#pragma once
#include <QFrame>
#include <functional>
#include <string>

class QKeyEvent;

namespace orvel {

// The whole payload of one tool call, over the row that previews it: unchanged, read-only,
// in the fixed-pitch font, with a copy button and a way on to an editor tab. It is a popup:
// Escape or a click anywhere else closes it.
class PayloadPopover : public QFrame {
  Q_OBJECT
 public:
  PayloadPopover(const QString& title, const std::string& payload, std::function<void(const std::string&)> openInTab,
                 QWidget* parent);
  // Shows it under `anchor`, left edges aligned, or above it when the screen has no room below.
  void popUp(QWidget* anchor);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace orvel
