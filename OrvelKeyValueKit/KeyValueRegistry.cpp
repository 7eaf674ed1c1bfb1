/*
 * Gives the key-value registry its single table, created on first use.
 */
#include "OrvelKeyValueKit/KeyValueRegistry.h"

namespace orvel {

template <>
KeyValueRegistry::Table& KeyValueRegistry::table() {
  static Table table;
  return table;
}

}  // namespace orvel
