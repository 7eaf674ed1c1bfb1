#pragma once
// The reading a backup reads a session's catalogue and rows in and writes its file for
// (the engine's fixed one), set on the session for as long as this lives; the session's
// own settings are put back however the work ends. A full backup and a file of one table
// alike, so that a file means the same wherever it is replayed.
#include <memory>
#include <string>
#include <vector>

#include "OrvelCore/SessionReadingKept.h"
#include "OrvelDriverKit/DatabaseDriver.h"

namespace orvel {

class PinnedBackupReading {
 public:
  // `objects`, named as the session read them before, are renamed as the pinned reading
  // names them (Introspector::pinBackupReading).
  PinnedBackupReading(const std::shared_ptr<Introspector>& introspector, std::vector<SchemaObject>& objects);
  PinnedBackupReading(const PinnedBackupReading&) = delete;
  PinnedBackupReading& operator=(const PinnedBackupReading&) = delete;

  // What sets the reading at the file's head, and what puts the replaying session's own
  // back at its end.
  const std::vector<std::string>& fileHead() const { return fileHead_; }
  const std::vector<std::string>& fileTail() const { return fileTail_; }

 private:
  std::shared_ptr<Introspector> introspector_;
  // Members go in reverse: what the backup reading changed is put back first, then
  // whatever else the pin set.
  SessionReadingKept kept_;
  Introspector::BackupReading reading_;
  SessionReadingKept putBack_;
  std::vector<std::string> fileHead_;
  std::vector<std::string> fileTail_;
};

}  // namespace orvel
