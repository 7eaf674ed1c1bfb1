#pragma once
// The model behind the key detail pane (main actor): one key, its value and time to live
// as last read, and the outcome of the last write made from its editors. Every
// successful write re-reads the key. Reads and writes go through the browser's actions.
//
// A read that finishes after a newer one began (another key chosen, or a write's reload
// overlapping) is dropped, so the pane never shows a value of a key it no longer shows.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/KeyValue/KeyValueBrowserActions.h"

namespace orvel {

enum class KeyValueDetailProperty { key, ttl, valueSlot, writeError };

class KeyValueDetailState : public std::enable_shared_from_this<KeyValueDetailState> {
 public:
  // Starts reading `key`.
  static std::shared_ptr<KeyValueDetailState> make(std::string key, bool canWrite, KeyValueBrowserActions actions);

  Signal<KeyValueDetailProperty> changed;

  const std::string& key() const { return key_; }
  bool canWrite() const { return canWrite_; }
  const std::optional<KeyValueValue>& value() const { return value_; }
  const std::optional<double>& ttl() const { return ttl_; }
  // The whole seconds the header shows; none hides the label (also for a time to live
  // with no whole-second form).
  std::optional<std::int64_t> ttlSeconds() const;
  const std::optional<std::string>& loadError() const { return loadError_; }
  bool isLoading() const { return isLoading_; }
  const std::optional<std::string>& writeError() const { return writeError_; }
  const KeyValueBrowserActions& actions() const { return actions_; }

  // Shows another key and reads it; the earlier value, time to live and write error stay
  // until the read (or the next write) replaces them.
  void setKey(std::string key);
  // Reads the value, then (strictly after it) the time to live.
  void load();
  // Writes `change`; on success re-reads the key. `done` runs after the write and, when it
  // succeeded, after the reload.
  void apply(const KeyValueChangeSet& change, std::function<void()> done = nullptr);

 private:
  KeyValueDetailState(std::string key, bool canWrite, KeyValueBrowserActions actions);
  void finishLoad(std::uint64_t generation, std::function<void()> done);
  void load(std::function<void()> done);

  std::string key_;
  bool canWrite_;
  KeyValueBrowserActions actions_;
  std::optional<KeyValueValue> value_;
  std::optional<double> ttl_;
  std::optional<std::string> loadError_;
  bool isLoading_ = false;
  std::optional<std::string> writeError_;
  std::uint64_t loadGeneration_ = 0;
};

}  // namespace orvel
