// The assistant's per-profile settings.
#include "OrvelStore/OrvelStore.h"

namespace orvel {

// None when the profile has no saved row; no defaults are filled in here.
std::optional<AIConnectionSetting> OrvelStore::aiSetting(const Uuid& profileID) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchOneRecord<AIConnectionSetting>(db, "SELECT * FROM ai_connection_setting WHERE profileID = ?",
                                               {storedValue(profileID)});
  });
}

// Keyed by profileID instead of the usual "id", so a second save for a profile updates its row.
void OrvelStore::saveAISetting(const AIConnectionSetting& setting) {
  dbQueue_->write([&](StoreDatabase& db) { saveRecord(db, setting, "profileID"); });
}

}  // namespace orvel
