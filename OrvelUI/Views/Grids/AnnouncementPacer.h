#pragma once
// Paces a model's announcements of appended rows while a result streams in: each
// announcement makes the view lay out and repaint, which a batch every few milliseconds
// turned into a main thread that never rested. A request runs the announcement at once
// when the last one is older than the interval, otherwise once when the interval has
// passed; requests in between join it.
#include <chrono>
#include <functional>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace orvel {

class AnnouncementPacer : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds defaultInterval{50};

  AnnouncementPacer(std::function<void()> announce, QObject* parent,
                    std::chrono::milliseconds interval = defaultInterval);

  void request();
  // Runs a pending announcement now (the stream ended, or the rows went away).
  void flush();
  bool isPending() const { return timer_.isActive(); }

 private:
  void announce();

  std::function<void()> announce_;
  std::chrono::milliseconds interval_;
  QTimer timer_;
  QElapsedTimer sinceLast_;
};

}  // namespace orvel
