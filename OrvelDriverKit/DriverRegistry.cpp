#include "OrvelDriverKit/DriverRegistry.h"

#include <map>
#include <mutex>

namespace orvel {

namespace {
std::mutex& registryLock() {
  static std::mutex lock;
  return lock;
}
std::map<DriverID, std::shared_ptr<const DatabaseDriver>>& drivers() {
  static std::map<DriverID, std::shared_ptr<const DatabaseDriver>> map;
  return map;
}
}  // namespace

void DriverRegistry::registerDriver(std::shared_ptr<const DatabaseDriver> driver) {
  if (!driver) return;
  std::lock_guard lock(registryLock());
  drivers()[driver->id()] = std::move(driver);
}

std::shared_ptr<const DatabaseDriver> DriverRegistry::driverType(DriverID id) {
  std::lock_guard lock(registryLock());
  auto it = drivers().find(id);
  return it == drivers().end() ? nullptr : it->second;
}

std::vector<DriverID> DriverRegistry::registered() {
  std::lock_guard lock(registryLock());
  std::vector<DriverID> ids;
  for (const auto& [id, driver] : drivers()) ids.push_back(id);
  return ids;
}

}  // namespace orvel
