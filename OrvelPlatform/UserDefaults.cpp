/*
 * Keeps the settings in one JSON object in memory, loaded once at construction and written back
 * whole on each change. mutex_ guards that object, and the getters return copies made under it.
 * set and remove change and save under the lock, then emit after releasing it.
 */
#include "OrvelPlatform/UserDefaults.h"

#include <fstream>

#include "OrvelPlatform/AppPaths.h"

namespace orvel {

UserDefaults& UserDefaults::standard() {
  static UserDefaults defaults(paths::configDirectory() / "settings.json");
  return defaults;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

void UserDefaults::load() {
  std::ifstream in(file_);
  if (!in) return;
  // A damaged file is kept as it is on disk until the next change; its values read as unset.
  auto parsed = nlohmann::json::parse(in, nullptr, false);
  // With exceptions off, broken text parses to a discarded value, which is no object. values_ then
  // stays an empty object, as the lookups by key need.
  if (parsed.is_object()) values_ = std::move(parsed);
}

bool UserDefaults::boolValue(const std::string& key, bool fallback) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  return it != values_.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

long long UserDefaults::integerValue(const std::string& key, long long fallback) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  // A value of another type gives the fallback; 3.0 counts as a floating-point number, not an
  // integer.
  return it != values_.end() && it->is_number_integer() ? it->get<long long>() : fallback;
}

std::string UserDefaults::stringValue(const std::string& key, const std::string& fallback) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  return it != values_.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::optional<nlohmann::json> UserDefaults::value(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

void UserDefaults::set(const std::string& key, nlohmann::json value) {
  {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    save();
  }
  // Outside the lock, since mutex_ is not recursive and a listener called from here may read a
  // setting.
  changed.emit(key);
}

void UserDefaults::remove(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    // Removing an unknown key neither writes the file nor emits.
    if (values_.erase(key) == 0) return;
    save();
  }
  changed.emit(key);
}

void UserDefaults::save() const {
  std::error_code ec;
  paths::createPrivateDirectory(file_.parent_path());
  // Written beside the real file, so the rename stays within one folder and replaces the old
  // settings in one step.
  auto temporary = file_;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << values_.dump(2) << '\n';
    if (!out) return;
  }
  std::filesystem::rename(temporary, file_, ec);
}

}  // namespace orvel
