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

void QtMainLoop::postWhenIdle(std::function<void()> job) {
  // Queued calls run as long as any are waiting, but once Qt has fired its timers it fires
  // none again until the loop has gone idle: a zero timer runs after everything queued,
  // with the other timers that are due. (A zero single shot would be a queued call.)
  post([job = std::move(job)]() mutable {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, job = std::move(job)] {
      timer->deleteLater();
      job();
    });
    timer->start(0);
  });
}

bool QtMainLoop::isMainThread() const {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace orvel
