#pragma once
// Asks before a dangerous write to a document, search or vector store: safe changes pass
// without a word, risky ones show a warning with the command text, and dropping a
// collection wants its name typed.
#include <string>

#include "OrvelUI/Models/Workspace/WorkspaceServices.h"

namespace orvel {

class AlertDataSourceWriteConfirmer : public DataSourceWriteConfirming {
 public:
  void confirm(const DataSourceDangerLevel& level, const std::string& preview,
               std::function<void(bool)> answer) override;

  static std::string message(DataSourceDangerReason reason);
  // At most 800 user-perceived characters, then "…".
  static std::string shortened(const std::string& preview);
};

}  // namespace orvel
