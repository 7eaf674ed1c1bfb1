#pragma once
// The process-wide map from an engine to the document, search or vector driver that
// serves it, filled once at launch. Every access takes the lock and copies in or out.
#include <memory>
#include <vector>

#include "OrvelDataSourceKit/DataSourceDriver.h"

namespace orvel {

class DataSourceRegistry {
 public:
  DataSourceRegistry() = delete;

  // Stores the driver under its id; a later registration under the same id replaces it.
  static void registerDriver(std::shared_ptr<const DataSourceDriver> driver);
  template <class Driver>
  static void registerDriver() {
    registerDriver(std::make_shared<const Driver>());
  }
  // None when no driver is registered under `id`.
  static std::shared_ptr<const DataSourceDriver> driverType(DriverID id);
  // The ids that have a driver, in the map's own order.
  static std::vector<DriverID> registered();
};

}  // namespace orvel
