#pragma once
// Per-engine SQL vocabularies: built-in function names and engine-specific statement
// phrases that completion offers, and the column type names of the table designer.
// Constant lists, built once; callable from any thread.
#include <string>
#include <vector>

#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

class SQLBuiltins {
 public:
  SQLBuiltins() = delete;
  // The functions every engine has, then the engine's own (none for engines without a list).
  static const std::vector<std::string>& functions(DriverID engine);
};

class SQLStatements {
 public:
  SQLStatements() = delete;
  // Engine-specific statement phrases; empty for engines without a list.
  static const std::vector<std::string>& statements(DriverID engine);
};

class SQLTypes {
 public:
  SQLTypes() = delete;
  // Column type names as the type field offers them, example sizes included.
  static const std::vector<std::string>& types(DriverID engine);
};

}  // namespace orvel
