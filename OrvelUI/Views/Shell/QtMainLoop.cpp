#include "OrvelUI/Views/Shell/QtMainLoop.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace orvel {

QtMainLoop::QtMainLoop() = default;

void QtMainLoop::post(std::function<void()> job) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job), Qt::QueuedConnection);
}

void QtMainLoop::postDelayed(std::chrono::milliseconds delay, std::function<void()> job) {
  // Timers belong to the GUI thread, so the timer is started there; coarse timers may fire
  // 5% early, which a deadline such as the quit cap cannot afford.
  post([delay, job = std::move(job)]() mutable {
    QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), std::move(job));
  });
}

bool QtMainLoop::isMainThread() const {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace orvel
