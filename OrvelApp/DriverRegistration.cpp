#include "OrvelApp/DriverRegistration.h"

namespace orvel {

void registerAllDrivers() {
  // SQL family, then document family, then key-value; the drivers register as they land.
}

}  // namespace orvel
