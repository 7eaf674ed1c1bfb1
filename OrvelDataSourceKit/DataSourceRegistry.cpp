#include "OrvelDataSourceKit/DataSourceRegistry.h"

#include <map>
#include <mutex>

namespace orvel {

namespace {
std::mutex& registryLock() {
  static std::mutex lock;
  return lock;
}
std::map<DriverID, std::shared_ptr<const DataSourceDriver>>& drivers() {
  static std::map<DriverID, std::shared_ptr<const DataSourceDriver>> map;
  return map;
}
}  // namespace

void DataSourceRegistry::registerDriver(std::shared_ptr<const DataSourceDriver> driver) {
  if (!driver) return;
  const DriverID id = driver->id();  // the driver's own code runs outside the lock
  std::lock_guard lock(registryLock());
  drivers()[id] = std::move(driver);
}

std::shared_ptr<const DataSourceDriver> DataSourceRegistry::driverType(DriverID id) {
  std::lock_guard lock(registryLock());
  auto it = drivers().find(id);
  return it == drivers().end() ? nullptr : it->second;
}

std::vector<DriverID> DataSourceRegistry::registered() {
  std::lock_guard lock(registryLock());
  std::vector<DriverID> ids;
  for (const auto& [id, driver] : drivers()) ids.push_back(id);
  return ids;
}

}  // namespace orvel
