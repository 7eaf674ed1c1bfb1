#pragma once
#include <QString>
#include <string>

namespace orvel {

// The words and symbol a tool's row shows for its wire name.
struct AIToolDisplay {
  // The table's label, or the name itself for a tool the table does not know.
  static QString label(const std::string& name);
  // The table's symbol name, or "gearshape".
  static QString systemImage(const std::string& name);
};

}  // namespace orvel
