#include "OrvelStore/OrvelStore.h"

#include "OrvelPlatform/AppPaths.h"
#include "OrvelStore/StoreMigrations.h"

namespace orvel {

std::filesystem::path OrvelStore::defaultStorePath() {
  return paths::privateDataDirectory() / "store.sqlite";
}

std::shared_ptr<OrvelStore> OrvelStore::open() { return std::make_shared<OrvelStore>(defaultStorePath().string()); }

OrvelStore::OrvelStore(const std::string& path) : dbQueue_(std::make_unique<DatabaseQueue>(path)) {
  dbQueue_->withoutTransaction([](StoreDatabase& db) { StoreMigrator::migrate(db); });
}

}  // namespace orvel
