#pragma once

// What the benches of the window's main loop share: turning Qt's loop until something
// holds, and the longest gap between beats of a 1 ms timer while an action runs.

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace bench {

inline void pumpUntil(const std::function<bool()>& done, int seconds = 600) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < seconds * 1000) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The longest gap between beats of a 1 ms timer while `action` runs and until `done`.
inline double longestGapMs(const std::function<void()>& action, const std::function<bool()>& done) {
  QTimer beat;
  beat.setInterval(1);
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  beat.start();
  pumpUntil([] { return false; }, 0);
  clock.start();
  last = 0;
  QTimer::singleShot(0, action);
  pumpUntil(done);
  // The last gap: from the last beat to the moment `done` held.
  longest = std::max(longest, clock.nsecsElapsed() - last);
  beat.stop();
  return static_cast<double>(longest) / 1e6;
}

}  // namespace bench
