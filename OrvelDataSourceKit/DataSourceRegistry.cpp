/*
 * Keeps the registry's single table in a function-local static, so it is built thread-safely on
 * the first call, whatever the order of static initialisation.
 */
#include "OrvelDataSourceKit/DataSourceRegistry.h"

namespace orvel {

template <>
DataSourceRegistry::Table& DataSourceRegistry::table() {
  static Table table;
  return table;
}

}  // namespace orvel
