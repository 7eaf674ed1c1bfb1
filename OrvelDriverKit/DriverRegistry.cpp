/*
 * Builds the driver table on first use, whatever the static initialisation order.
 */
#include "OrvelDriverKit/DriverRegistry.h"

namespace orvel {

template <>
DriverRegistry::Table& DriverRegistry::table() {
  static Table table;
  return table;
}

}  // namespace orvel
