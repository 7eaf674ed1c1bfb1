#include "OrvelDriverKit/DatabaseDriver.h"

namespace orvel {

std::unique_ptr<BoundStatement> DriverConnection::prepare(const std::string& /*sql*/) {
  throw DriverError::unsupported("prepared statements");
}

}  // namespace orvel
