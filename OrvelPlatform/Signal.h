/*
 * Keeps a list of callbacks and calls them with the emitted arguments. Connecting returns a handle
 * that removes its callback by id, and the scoped handle does so on destruction. The list sits in
 * shared state that handles refer to only weakly, so they may outlive the signal.
 */
#pragma once
// Change signals of observable models: views connect a slot and re-read the model when it
// fires. A slot list is copied before emitting, so slots may connect or disconnect freely.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orvel {

class Connection {
 public:
  Connection() = default;
  explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
  void disconnect() {
    // Emptied before the call, so a second or nested disconnect does nothing.
    if (disconnect_) std::exchange(disconnect_, nullptr)();
  }

 private:
  std::function<void()> disconnect_;
};

// Disconnects when it goes out of scope.
class ScopedConnection {
 public:
  ScopedConnection() = default;
  ScopedConnection(Connection c) : connection_(std::move(c)) {}  // NOLINT: implicit on purpose
  ScopedConnection(ScopedConnection&&) noexcept = default;
  ScopedConnection& operator=(ScopedConnection&& other) noexcept {
    if (this != &other) {
      // Replacing the connection alone would drop its function uncalled and leave the old slot
      // connected.
      connection_.disconnect();
      connection_ = std::move(other.connection_);
    }
    return *this;
  }
  ~ScopedConnection() { connection_.disconnect(); }

 private:
  Connection connection_;
};

template <class... Args>
class Signal {
  using Slot = std::function<void(const Args&...)>;
  struct Slots {
    std::mutex mutex;
    // Shared pointers let emit copy the list cheaply and keep a slot alive while it runs, even if
    // it disconnects itself.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Slot>>> list;
    std::uint64_t nextID = 1;
  };

 public:
  Signal() : slots_(std::make_shared<Slots>()) {}
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  [[nodiscard]] Connection connect(Slot slot) {
    std::uint64_t id;
    {
      std::lock_guard lock(slots_->mutex);
      // Ids are not reused, so a stale handle cannot remove a later slot.
      id = slots_->nextID++;
      slots_->list.emplace_back(id, std::make_shared<Slot>(std::move(slot)));
    }
    std::weak_ptr<Slots> weak = slots_;
    return Connection([weak, id] {
      if (auto slots = weak.lock()) {
        std::lock_guard lock(slots->mutex);
        std::erase_if(slots->list, [id](const auto& entry) { return entry.first == id; });
      }
    });
  }

  void emit(const Args&... args) const {
    std::vector<std::shared_ptr<Slot>> current;
    {
      std::lock_guard lock(slots_->mutex);
      current.reserve(slots_->list.size());
      for (const auto& entry : slots_->list) current.push_back(entry.second);
    }
    // Called without the lock, in connection order. A slot connected during this emit waits for
    // the next one; a slot disconnected during it is still called if it was copied.
    for (const auto& slot : current) (*slot)(args...);
  }
  void operator()(const Args&... args) const { emit(args...); }

  std::size_t slotCount() const {
    std::lock_guard lock(slots_->mutex);
    return slots_->list.size();
  }

 private:
  std::shared_ptr<Slots> slots_;
};

}  // namespace orvel
