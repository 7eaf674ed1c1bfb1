/*
 * Calls announce_ directly or through a single-shot timer, which doubles as the mark of a pending
 * request.
 */
#include "OrvelUI/Views/Grids/AnnouncementPacer.h"

namespace orvel {

AnnouncementPacer::AnnouncementPacer(std::function<void()> announce, QObject* parent,
                                     std::chrono::milliseconds interval)
    : QObject(parent), announce_(std::move(announce)), interval_(interval) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &AnnouncementPacer::announce);
}

void AnnouncementPacer::request() {
  if (timer_.isActive()) return;
  auto elapsed = sinceLast_.isValid() ? std::chrono::milliseconds(sinceLast_.elapsed()) : interval_;
  if (elapsed >= interval_) return announce();
  // Waits only for the rest: 20 ms after the last announcement, a 50 ms interval leaves 30.
  timer_.start(interval_ - elapsed);
}

void AnnouncementPacer::flush() {
  if (timer_.isActive()) announce();
}

void AnnouncementPacer::announce() {
  // Needed for flush(), whose pending timeout would otherwise announce again.
  timer_.stop();
  sinceLast_.start();
  announce_();
}

}  // namespace orvel
