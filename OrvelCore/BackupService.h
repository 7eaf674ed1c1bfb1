#pragma once
// SQL backups of a session's schema objects and their replay.
//
// A backup is one UTF-8 file: the header "-- DizuvAD backup — <connection name>"; where the
// engine needs them, "-- SETTINGS" and the statements that let the rest replay (schemas,
// types, settings); then per object (functions and procedures, tables, views, triggers,
// indexes) a comment line with its upper-cased kind and name and its CREATE text ended by
// a semicolon, and for tables "-- Data: <name>" followed by batched INSERT statements
// whose values are written through the session dialect's literal rules, into the table
// as the CREATE names it. What must wait for every table's rows (keys between tables,
// secondary indexes, sequence positions) follows the last table, one "-- AFTER DATA:
// <name>" section per table; last, what the engine makes once everything else is in
// (MariaDB's events), one "-- LAST: <name>" section each. A restore replays the file
// statement by statement.
// Right after the header, one line "-- Left out: <what and why>" names each thing the
// engine keeps with the objects that the backup does not write (Introspector::backupLeftOut).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/Session.h"
#include "OrvelDriverKit/SchemaModel.h"

namespace orvel {

class BackupService {
 public:
  BackupService() = delete;

  struct SQLBackupOptions {
    bool includeStructure = true;
    bool includeData = true;
    long long batchSize = 100;  // rows per INSERT; below 1 acts as 1
  };

  struct RestoreFailure {
    std::string statement;  // as it was sent
    std::string message;
    bool operator==(const RestoreFailure&) const = default;
  };
  struct RestoreResult {
    std::int64_t executed = 0;
    std::vector<RestoreFailure> failures;  // in statement order
    bool operator==(const RestoreResult&) const = default;
  };

  // (index or done, total, name); called from the working thread.
  using Progress = std::function<void(std::int64_t, std::int64_t, const std::string&)>;

  // Writes the backup and returns the number of objects in it. None for `objects` means
  // every object of the current database. The file is written under its partial name
  // (partialFile) and takes its own name only when complete, replacing an earlier file
  // of that name. Throws the first failure (listing, CREATE text, query, write); the
  // partial file then keeps what was written. `leftOut`, when given, receives the lines
  // the header names as left out.
  static std::int64_t backupSQL(const Session& session, const std::optional<std::vector<SchemaObject>>& objects,
                                const SQLBackupOptions& options, const std::filesystem::path& file,
                                const Progress& progress = {}, std::vector<std::string>* leftOut = nullptr);

  // Replays a script statement by statement, without a transaction of its own; failures
  // are collected (or end the run with stopOnError). An INSERT of several rows that fails
  // is sent again one row at a time (unless stopOnError), each row that fails reported
  // with its own one-row statement; `executed` then counts the rows that went in. Throws
  // only when the file cannot be read as UTF-8 text.
  static RestoreResult restoreSQL(const Session& session, const std::filesystem::path& file, bool stopOnError,
                                  const Progress& progress = {});

  // Where a backup to `file` is written until complete: "<name>.partial.sql" beside
  // "<name>.sql". A partial file that remains is a backup that failed or was cut short.
  static std::filesystem::path partialFile(const std::filesystem::path& file);
  static bool isPartialFile(const std::filesystem::path& file);
  static constexpr const char* kPartialSuffix = ".partial";

  // The table name for a data query: database-qualified only when the database is not empty.
  static std::string qualified(const SchemaObject& object, const SQLDialect& dialect);
};

}  // namespace orvel
