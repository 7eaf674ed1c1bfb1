/*
 * Keeps the session's reading before taking the backup's, an order set by how the members are
 * declared.
 */
#include "OrvelCore/PinnedBackupReading.h"

namespace orvel {

PinnedBackupReading::PinnedBackupReading(const std::shared_ptr<Introspector>& introspector,
                                         std::vector<SchemaObject>& objects)
    : introspector_(introspector),
      kept_(introspector_->keepReading()),
      reading_(introspector_->backupReading()),
      putBack_(reading_.restore),
      fileHead_(reading_.fileHead),
      fileTail_(reading_.fileTail) {
  // Appended after reading_'s own head statements; if pinning throws, kept_ and putBack_ are
  // already built and still get destroyed.
  for (auto& statement : introspector_->pinBackupReading(objects)) fileHead_.push_back(std::move(statement));
}

}  // namespace orvel
