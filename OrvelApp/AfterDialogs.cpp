#include "OrvelApp/AfterDialogs.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace orvel {

namespace {
// How often a waiting action looks again while a dialog is open.
constexpr int kLookAgainMS = 50;
}  // namespace

bool dialogRuns() { return QApplication::activeModalWidget() || QApplication::activePopupWidget(); }

void whenNoDialogRuns(QObject* context, std::function<void()> action) {
  // Posted rather than run at once: a dialog just closed returns from its loop, and the
  // method that ran it goes on, before the next turn of the outer loop.
  QTimer::singleShot(0, context, [context, action = std::move(action)]() mutable {
    if (!dialogRuns()) return action();
    auto* timer = new QTimer(context);
    timer->setInterval(kLookAgainMS);
    QObject::connect(timer, &QTimer::timeout, context, [timer, context, action = std::move(action)]() mutable {
      if (dialogRuns()) return;
      timer->stop();
      timer->deleteLater();
      whenNoDialogRuns(context, std::move(action));
    });
    timer->start();
  });
}

}  // namespace orvel
