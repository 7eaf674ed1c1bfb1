/*
 * Refuses user management by default, so a driver overrides these calls only where its store
 * supports them.
 */
#include "OrvelDataSourceKit/DataSourceDriver.h"

namespace orvel {

namespace {
// The description built from this reads "Unsupported: User management".
DataSourceError noUserManagement() { return DataSourceError::unsupported("User management"); }
}  // namespace

std::vector<DataSourceUserInfo> DataSourceConnection::listUsers() { throw noUserManagement(); }

void DataSourceConnection::createUser(const std::string&, const std::string&, const std::vector<std::string>&) {
  throw noUserManagement();
}

void DataSourceConnection::dropUser(const std::string&) { throw noUserManagement(); }

}  // namespace orvel
