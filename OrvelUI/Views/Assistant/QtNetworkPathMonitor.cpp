/*
 * Relays Qt's reachability signal to one handler, kept in a shared state block behind a mutex.
 * Starting stores the handler at once and posts the Qt setup to the main actor; cancelling clears
 * the handler and posts the disconnect. The posted setup and the signal's lambda hold the state
 * weakly, so both do nothing once the monitor is gone.
 */
#include "OrvelUI/Views/Assistant/QtNetworkPathMonitor.h"

#include "OrvelPlatform/MainActor.h"

namespace orvel {

QtNetworkPathMonitor::QtNetworkPathMonitor() : state_(std::make_shared<State>()) {}

QtNetworkPathMonitor::~QtNetworkPathMonitor() { cancel(); }

void QtNetworkPathMonitor::start(Handler handler) {
  {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
  }
  // QNetworkInformation lives on the GUI thread.
  MainActor::post([weak = std::weak_ptr<State>(state_)] {
    auto state = weak.lock();
    if (!state) return;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info && QNetworkInformation::loadDefaultBackend()) info = QNetworkInformation::instance();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability)) {
      state->report(QNetworkInformation::Reachability::Online);
      return;
    }
    // The information object is also the context, so the connection ends with it.
    auto connection = QObject::connect(info, &QNetworkInformation::reachabilityChanged, info,
                                       [weak](QNetworkInformation::Reachability reachability) {
                                         if (auto live = weak.lock()) live->report(reachability);
                                       });
    {
      std::lock_guard lock(state->mutex);
      state->connection = connection;
    }
    // The signal tells of changes alone, so the present value is reported by hand, after
    // connecting so that no change falls in between.
    state->report(info->reachability());
  });
}

void QtNetworkPathMonitor::cancel() {
  QMetaObject::Connection connection;
  {
    std::lock_guard lock(state_->mutex);
    state_->handler = nullptr;
    connection = std::exchange(state_->connection, {});
  }
  if (connection) MainActor::post([connection] { QObject::disconnect(connection); });
}

void QtNetworkPathMonitor::report(QNetworkInformation::Reachability reachability) { state_->report(reachability); }

void QtNetworkPathMonitor::State::report(QNetworkInformation::Reachability reachability) {
  Handler current;
  {
    std::lock_guard lock(mutex);
    current = handler;
  }
  // The handler runs outside the lock, so it may call cancel, which takes the same mutex.
  if (!current) return;
  current(reachability == QNetworkInformation::Reachability::Online ||
          reachability == QNetworkInformation::Reachability::Site);
}

}  // namespace orvel
