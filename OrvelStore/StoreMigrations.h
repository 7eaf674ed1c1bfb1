#pragma once
// The store file's schema: its named migrations, applied in order and recorded by
// identifier, all that are pending in one transaction.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

class StoreDatabase;

struct StoreMigration {
  std::string identifier;
  std::function<void(StoreDatabase&)> apply;
};

class StoreMigrator {
 public:
  // The bookkeeping table: one row per applied migration.
  static constexpr const char* bookkeepingTable = "store_migrations";

  // The 31 migrations of this version, in registration order.
  static const std::vector<StoreMigration>& migrations();

  // Applies every registered migration not yet recorded in the file, in order, stopping
  // after `upTo` when given (for tests that build files of an earlier level). All of them
  // run in one transaction: an error rolls every one back, leaving the file as it was, and
  // is thrown. A file that is up to date is only read. Must run outside any transaction.
  static void migrate(StoreDatabase& db, const std::optional<std::string>& upTo = std::nullopt);
  // The same with another list of migrations in place of the registered ones.
  static void migrate(StoreDatabase& db, const std::vector<StoreMigration>& list,
                      const std::optional<std::string>& upTo = std::nullopt);

  // The identifiers recorded in the file, in the order they were recorded.
  static std::vector<std::string> appliedIdentifiers(StoreDatabase& db);
};

}  // namespace orvel
