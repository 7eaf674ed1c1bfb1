#pragma once
// Sets a session's reading back, however the work that changed it ends: a backup that
// pinned it, a restore whose file set it.
#include <exception>
#include <functional>
#include <utility>

namespace orvel {

class SessionReadingKept {
 public:
  explicit SessionReadingKept(std::function<void()> setBack) : setBack_(std::move(setBack)) {}
  SessionReadingKept(const SessionReadingKept&) = delete;
  SessionReadingKept& operator=(const SessionReadingKept&) = delete;
  ~SessionReadingKept() {
    if (!setBack_) return;
    try {
      setBack_();
    } catch (const std::exception&) {
      // The session is gone or broken: there is no reading left to set back.
    }
  }

 private:
  std::function<void()> setBack_;
};

}  // namespace orvel
