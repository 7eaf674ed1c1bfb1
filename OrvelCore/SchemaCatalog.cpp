/*
 * Serves a session's schema questions through its connection's introspector. The object list alone
 * is cached: objects() answers from the cache, or fetches a list, stores it and hands it to the
 * sink, while invalidate() empties the cache. Table details, statistics and DDL are asked for
 * again on each call.
 */
#include "OrvelCore/SchemaCatalog.h"

#include "OrvelCore/ReadEffects.h"

namespace orvel {

SchemaCatalog::SchemaCatalog(Session session, std::shared_ptr<SchemaSnapshotSink> snapshotSink)
    : session_(std::move(session)), snapshotSink_(std::move(snapshotSink)) {}

std::vector<SchemaObject> SchemaCatalog::objects(bool forceRefresh) {
  if (!forceRefresh) {
    std::lock_guard lock(mutex_);
    // The copy is made under the lock, so the caller's list stays intact when another thread
    // replaces or clears the cache. An empty list counts as cached too.
    if (cachedObjects_) return *cachedObjects_;
  } else if (session_.connection) {
    ReadEffects::forget(*session_.connection);
  }
  auto fetched = session_.connection->introspector()->objects(std::nullopt);
  {
    std::lock_guard lock(mutex_);
    cachedObjects_ = fetched;
  }
  // Runs after the lock is released, so a slow sink does not hold up readers of the cache.
  if (snapshotSink_) snapshotSink_->recordSnapshot(session_.profileID, fetched);
  return fetched;
}

TableDetail SchemaCatalog::tableDetail(const TableRef& table) {
  return session_.connection->introspector()->tableDetail(table);
}

std::vector<TableDetail> SchemaCatalog::tableDetails(const std::vector<TableRef>& tables) {
  return session_.connection->introspector()->tableDetails(tables);
}

TableStats SchemaCatalog::tableStats(const TableRef& table) {
  return session_.connection->introspector()->tableStats(table);
}

std::string SchemaCatalog::ddl(const SchemaObject& object) { return session_.connection->introspector()->ddl(object); }

void SchemaCatalog::invalidate() {
  // What reads may reach is part of the schema: views and functions are read again too.
  if (session_.connection) ReadEffects::forget(*session_.connection);
  std::lock_guard lock(mutex_);
  cachedObjects_.reset();
}

}  // namespace orvel
