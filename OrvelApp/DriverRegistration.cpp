#include "OrvelApp/DriverRegistration.h"

#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"

namespace orvel {

void registerAllDrivers() {
  // SQL family, then document family, then key-value; every engine in its own family's registry.
  DriverRegistry::registerDriver<SQLiteDriver>();
}

}  // namespace orvel
