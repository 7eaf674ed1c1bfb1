/*
 * Loads one key in two steps, value first and time to live second, and reloads it after each
 * successful write. Every load takes a new number from loadGeneration_, and an answer changes the
 * pane only while its number is still the newest. Callbacks hold the state weakly, so an answer
 * that arrives after the pane is gone does nothing.
 */
#include "OrvelUI/Models/KeyValue/KeyValueDetailState.h"

#include <stdexcept>
#include <utility>

#include "OrvelPlatform/Error.h"
#include "OrvelUI/Models/KeyValue/KeyValueDisplayText.h"

namespace orvel {

std::shared_ptr<KeyValueDetailState> KeyValueDetailState::make(std::string key, bool canWrite,
                                                               KeyValueBrowserActions actions) {
  std::shared_ptr<KeyValueDetailState> state(new KeyValueDetailState(std::move(key), canWrite, std::move(actions)));
  // Loading starts here and not in the constructor, because weak_from_this() works only once a
  // shared_ptr owns the object.
  state->load();
  return state;
}

KeyValueDetailState::KeyValueDetailState(std::string key, bool canWrite, KeyValueBrowserActions actions)
    : key_(std::move(key)), canWrite_(canWrite), actions_(std::move(actions)) {}

std::optional<std::int64_t> KeyValueDetailState::ttlSeconds() const {
  if (!ttl_) return std::nullopt;
  return truncatedSeconds(*ttl_);
}

void KeyValueDetailState::setKey(std::string key) {
  if (key == key_) return;
  key_ = std::move(key);
  changed(KeyValueDetailProperty::key);
  load();
}

void KeyValueDetailState::load() { load(nullptr); }

void KeyValueDetailState::load(std::function<void()> done) {
  // If load 1 for one key is still running when setKey starts load 2, the answer to load 1 finds 1
  // against 2 and is not applied.
  const std::uint64_t generation = ++loadGeneration_;
  isLoading_ = true;
  changed(KeyValueDetailProperty::valueSlot);
  std::weak_ptr<KeyValueDetailState> weak = weak_from_this();
  auto failed = [weak, generation, done](std::exception_ptr error) {
    auto self = weak.lock();
    if (!self) return;
    if (generation == self->loadGeneration_) {
      // The value and time to live read before stay held, hidden behind the error.
      self->loadError_ = errorDescription(error);
      self->isLoading_ = false;
      self->changed(KeyValueDetailProperty::valueSlot);
    }
    // Runs for an overtaken load too, so its caller is not left waiting.
    if (done) done();
  };
  if (!actions_.onGet) {
    failed(std::make_exception_ptr(std::runtime_error("No connection")));
    return;
  }
  const std::string key = key_;
  actions_.onGet(
      key,
      [weak, generation, key, done](KeyValueValue value) {
        auto self = weak.lock();
        if (!self) return;
        // An overtaken load ends here without asking for the time to live.
        if (generation != self->loadGeneration_) {
          if (done) done();
          return;
        }
        self->value_ = std::move(value);
        // The value is already held, but valueSlot is announced only after the time to live is in,
        // so loading ends with both in place.
        auto stored = [weak, generation, done](std::optional<double> ttl) {
          auto self = weak.lock();
          if (!self) return;
          if (generation == self->loadGeneration_) {
            self->ttl_ = ttl;
            self->loadError_.reset();
            self->isLoading_ = false;
            self->changed(KeyValueDetailProperty::ttl);
            self->changed(KeyValueDetailProperty::valueSlot);
          }
          if (done) done();
        };
        // Without a time-to-live action the load still has to finish, so it is completed with
        // none.
        if (self->actions_.onTTL)
          self->actions_.onTTL(key, stored);
        else
          stored(std::nullopt);
      },
      failed);
}

void KeyValueDetailState::apply(const KeyValueChangeSet& change, std::function<void()> done) {
  std::weak_ptr<KeyValueDetailState> weak = weak_from_this();
  auto answered = [weak, done](std::optional<std::string> failure) {
    auto self = weak.lock();
    if (!self) return;
    // Success arrives as none and so clears the error of an earlier write.
    self->writeError_ = std::move(failure);
    self->changed(KeyValueDetailProperty::writeError);
    if (self->writeError_) {
      if (done) done();
      return;
    }
    // This reload takes a newer number, so a read begun before the write can no longer put the old
    // value back.
    self->load(done);
  };
  if (!actions_.onWrite) {
    answered(std::string("No connection"));
    return;
  }
  actions_.onWrite(change, answered);
}

}  // namespace orvel
