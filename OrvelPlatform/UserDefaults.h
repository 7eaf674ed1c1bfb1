#pragma once
// Application settings by key, kept as one JSON object in a file of the config folder.
// Reads are served from memory; every change rewrites the file atomically.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "OrvelPlatform/Signal.h"

namespace orvel {

class UserDefaults {
 public:
  // The settings of this user: settings.json in paths::configDirectory().
  static UserDefaults& standard();

  explicit UserDefaults(std::filesystem::path file);

  bool boolValue(const std::string& key, bool fallback) const;
  long long integerValue(const std::string& key, long long fallback) const;
  std::string stringValue(const std::string& key, const std::string& fallback = {}) const;
  std::optional<nlohmann::json> value(const std::string& key) const;

  void set(const std::string& key, nlohmann::json value);
  void remove(const std::string& key);

  const std::filesystem::path& file() const { return file_; }

  // Fires with the key after each change.
  Signal<std::string> changed;

 private:
  void load();
  void save() const;  // called with mutex_ held

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace orvel
