// Connection profile operations of the store.
#include "OrvelStore/OrvelStore.h"

namespace orvel {

std::vector<ConnectionProfile> OrvelStore::allProfiles() {
  return dbQueue_->read([](StoreDatabase& db) {
    // sortOrder defaults to 0, so profiles that were given no order share a value and fall back to
    // the oldest first.
    return fetchRecords<ConnectionProfile>(db, "SELECT * FROM connection_profile ORDER BY sortOrder ASC, createdAt ASC");
  });
}

void OrvelStore::save(const ConnectionProfile& profile) {
  dbQueue_->write([&](StoreDatabase& db) { saveRecord(db, profile); });
}

// Rows in other tables that carry this profile's id are not removed by SQLite, as the schema
// declares no foreign keys.
void OrvelStore::deleteProfile(const Uuid& id) {
  dbQueue_->write([&](StoreDatabase& db) { deleteByKey(db, ConnectionProfile::tableName, "id", storedValue(id)); });
}

}  // namespace orvel
