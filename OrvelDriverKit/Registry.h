#pragma once
// The process-wide map from an engine to the driver of one family that serves it, filled
// once at launch. Every access takes the lock and copies in or out. Each family's header
// names its instance (DriverRegistry, DataSourceRegistry, KeyValueRegistry).
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

template <class Driver>
class Registry {
 public:
  Registry() = delete;

  // Stores the driver under its id; a later registration under the same id replaces it.
  static void registerDriver(std::shared_ptr<const Driver> driver) {
    if (!driver) return;
    const DriverID id = driver->id();  // the driver's own code runs outside the lock
    std::lock_guard lock(table().lock);
    table().drivers[id] = std::move(driver);
  }
  template <class Concrete>
  static void registerDriver() {
    registerDriver(std::make_shared<const Concrete>());
  }
  // None when no driver is registered under `id`.
  static std::shared_ptr<const Driver> driverType(DriverID id) {
    std::lock_guard lock(table().lock);
    auto it = table().drivers.find(id);
    return it == table().drivers.end() ? nullptr : it->second;
  }
  // The ids that have a driver, in the map's own order.
  static std::vector<DriverID> registered() {
    std::lock_guard lock(table().lock);
    std::vector<DriverID> ids;
    for (const auto& [id, driver] : table().drivers) ids.push_back(id);
    return ids;
  }

 private:
  struct Table {
    std::mutex lock;
    std::map<DriverID, std::shared_ptr<const Driver>> drivers;
  };
  static Table& table();
};

}  // namespace orvel
