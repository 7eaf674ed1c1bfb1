#include "OrvelCore/SessionUnit.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace orvel {

class SessionUnit::Gate {
 public:
  void hold() {
    std::unique_lock lock(mutex_);
    const auto me = std::this_thread::get_id();
    if (owner_ == me) {
      ++depth_;
      return;
    }
    // A waiting unit goes before statements that come after it, so that a busy tab cannot
    // keep it waiting for ever.
    ++unitsWaiting_;
    changed_.wait(lock, [&] { return !owner_ && starting_ == 0; });
    --unitsWaiting_;
    owner_ = me;
    depth_ = 1;
  }
  void letGo() {
    {
      std::lock_guard lock(mutex_);
      if (--depth_ > 0) return;
      owner_.reset();
    }
    changed_.notify_all();
  }
  // own: the unit's own statement, which goes on uncounted; stopped: asked to stop while waiting.
  enum class Entry { counted, own, stopped };
  Entry enter(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (owner_ == std::this_thread::get_id()) return Entry::own;
    if (!changed_.wait(lock, stop, [&] { return !owner_ && unitsWaiting_ == 0; })) return Entry::stopped;
    ++starting_;
    return Entry::counted;
  }
  void leave() {
    {
      std::lock_guard lock(mutex_);
      --starting_;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<std::thread::id> owner_;
  int depth_ = 0;
  int unitsWaiting_ = 0;
  int starting_ = 0;
};

namespace {

// One gate per connection while anyone uses it. Whoever holds a gate keeps its connection
// alive too (a unit, a statement's run), so the address is not reused while the gate lives.
std::shared_ptr<SessionUnit::Gate> gateOf(const DriverConnection& connection) {
  // Never destroyed: a statement's thread may still start one while the process ends.
  static auto& mutex = *new std::mutex;
  static auto& gates = *new std::map<const DriverConnection*, std::weak_ptr<SessionUnit::Gate>>;
  std::lock_guard lock(mutex);
  for (auto it = gates.begin(); it != gates.end();) it = it->second.expired() ? gates.erase(it) : std::next(it);
  auto& slot = gates[&connection];
  auto gate = slot.lock();
  if (!gate) slot = gate = std::make_shared<SessionUnit::Gate>();
  return gate;
}

}  // namespace

SessionUnit::SessionUnit(const Session& session) : connection_(session.connection) {
  if (!connection_) return;
  gate_ = gateOf(*connection_);
  gate_->hold();
}

SessionUnit::~SessionUnit() {
  if (gate_) gate_->letGo();
}

void SessionUnit::Start::release() {
  if (auto gate = std::exchange(gate_, nullptr)) gate->leave();
}

std::unique_ptr<SessionUnit::Start> SessionUnit::starting(const DriverConnection& connection,
                                                          const std::stop_token& stop) {
  auto gate = gateOf(connection);
  switch (gate->enter(stop)) {
    case Gate::Entry::counted: return std::make_unique<Start>(std::move(gate));
    case Gate::Entry::own: return std::make_unique<Start>();
    case Gate::Entry::stopped: break;
  }
  return nullptr;
}

}  // namespace orvel
