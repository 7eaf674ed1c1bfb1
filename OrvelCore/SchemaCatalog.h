#pragma once
// The per-session schema cache: the object list is fetched once and kept until a forced
// refresh or invalidate(); every fresh list goes to the snapshot sink.
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "OrvelCore/Session.h"

namespace orvel {

class SchemaSnapshotSink {
 public:
  virtual ~SchemaSnapshotSink() = default;
  // Synchronous; never throws. Called with every freshly fetched list.
  virtual void recordSnapshot(const std::optional<Uuid>& profileID, const std::vector<SchemaObject>& objects) = 0;
};

class SchemaCatalog {
 public:
  SchemaCatalog(Session session, std::shared_ptr<SchemaSnapshotSink> snapshotSink);

  // Throws the introspector's errors; a failed fetch keeps the cache as it was.
  std::vector<SchemaObject> objects(bool forceRefresh);
  TableDetail tableDetail(const TableRef& table);
  // Those of `tables` that can be read, in order; see Introspector::tableDetails.
  std::vector<TableDetail> tableDetails(const std::vector<TableRef>& tables);
  TableStats tableStats(const TableRef& table);
  std::string ddl(const SchemaObject& object);
  void invalidate();

  const Session& session() const { return session_; }

 private:
  const Session session_;
  const std::shared_ptr<SchemaSnapshotSink> snapshotSink_;
  std::mutex mutex_;  // guards the cache only; never held while the database is asked
  std::optional<std::vector<SchemaObject>> cachedObjects_;
};

}  // namespace orvel
