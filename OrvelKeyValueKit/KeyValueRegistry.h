#pragma once
// The process-wide map from an engine to the key-value driver that serves it, filled
// once at launch. Every access takes the lock and copies in or out.
#include <memory>
#include <vector>

#include "OrvelKeyValueKit/KeyValueDriver.h"

namespace orvel {

class KeyValueRegistry {
 public:
  KeyValueRegistry() = delete;

  // Stores the driver under its id; a later registration under the same id replaces it.
  static void registerDriver(std::shared_ptr<const KeyValueDriver> driver);
  template <class Driver>
  static void registerDriver() {
    registerDriver(std::make_shared<const Driver>());
  }
  // None when no driver is registered under `id`.
  static std::shared_ptr<const KeyValueDriver> driverType(DriverID id);
  // The ids that have a driver, in no defined order.
  static std::vector<DriverID> registered();
};

}  // namespace orvel
