#pragma once
// SQL backups of a session's schema objects and their replay.
//
// A backup is one UTF-8 file: the header "-- DizuvAD backup — <connection name>"; where the
// engine needs them, "-- SETTINGS" and the statements that let the rest replay (the
// reading its text is written for, schemas, types); then per object (functions and procedures, tables, views, triggers,
// indexes) a comment line with its upper-cased kind and name and its CREATE text ended by
// a semicolon, and for tables "-- Data: <name>" followed by batched INSERT statements
// whose values are written through the session dialect's literal rules, into the table
// as the CREATE names it. What must wait for every table's rows (keys between tables,
// secondary indexes, sequence positions) follows the last table, one "-- AFTER DATA:
// <name>" section per table; last, the data that is no table's rows (PostgreSQL's large
// objects, written whenever the backup holds data) and what the engine makes once
// everything else is in (MariaDB's events), one "-- LAST: <name>" section each. What the
// backup could not write is named after the header, one "-- LEFT OUT: <kind> <name>:
// <why>" line each, then what the engine keeps with the objects that the backup does not
// write (Introspector::backupKindsLeftOut), one "-- LEFT OUT: <what and why>" line each.
// Where the head changed the restoring session's settings, "-- SETTINGS BACK" ends the
// file with the statements that put them back.
// A restore replays the file statement by statement.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "OrvelCore/Session.h"
#include "OrvelDriverKit/SchemaModel.h"

namespace orvel {

class PinnedBackupReading;

class BackupService {
 public:
  BackupService() = delete;

  struct SQLBackupOptions {
    bool includeStructure = true;
    bool includeData = true;
    long long batchSize = 100;  // rows per INSERT; below 1 acts as 1
    // Bytes per INSERT at most (a row longer goes alone), and below the server's own
    // statement limit where it has one.
    long long maxStatementBytes = 1 << 20;
  };
  struct BackupResult {
    std::int64_t objects = 0;           // written
    std::vector<std::string> leftOut;   // "<kind> <name>: <why>", as the file names them
  };

  struct RestoreFailure {
    std::string statement;  // as it was sent
    std::string message;
    bool operator==(const RestoreFailure&) const = default;
  };
  struct RestoreResult {
    std::int64_t executed = 0;
    std::vector<RestoreFailure> failures;  // in statement order
    // Statements of the file not sent: the restore was stopped, or the connection was
    // lost; `stopReason` then says which.
    std::int64_t notRun = 0;
    std::optional<std::string> stopReason;
    std::int64_t statementBytes = 0;  // the size of the file's statements, as they were cut
    // The statement running when the user stopped the restore, as it was sent: the server
    // may have applied it or not, so it is neither executed nor failed.
    std::optional<std::string> stoppedInFlight;
    // Whether statements that set sequences' positions (which a backup writes after the
    // rows) were among those not run or the one stopped.
    bool positionsNotSet = false;
    bool operator==(const RestoreResult&) const = default;
  };
  // "Ran 3 statement(s), 1 failed." and, for a restore stopped part way, why, the
  // statement stopped while it ran, how many statements were not run, and whether the
  // sequences' positions were among them.
  static std::string restoreSummary(const RestoreResult& result);
  static constexpr const char* kInFlightNote =
      " (the connection was lost while it ran: the server may have applied it)";
  static constexpr const char* kStoppedInFlightNote = "stopped while it ran: the server may have applied it";

  // (index or done, total, name); called from the working thread.
  using Progress = std::function<void(std::int64_t, std::int64_t, const std::string&)>;

  // Writes the backup and returns the number of objects in it and what it left out. None
  // for `objects` means every object of the current database. The file is written under
  // its partial name (partialFile) and takes its own name only when complete, replacing
  // an earlier file of that name. Throws the first failure (listing, CREATE text, query,
  // write), or DriverError::cancelled once `stop` is requested (the statement running is
  // stopped, and a catalogue read not yet started does not start); the partial file then
  // keeps what was written.
  static BackupResult backupSQL(const Session& session, const std::optional<std::vector<SchemaObject>>& objects,
                                const SQLBackupOptions& options, const std::filesystem::path& file,
                                const Progress& progress = {}, std::stop_token stop = {});

  // Replays a script statement by statement, without a transaction of its own, each cut in
  // the reading the statements before it set (a SET of sql_mode changes where the rest
  // ends, as the engine's client reads it); failures
  // are collected (or end the run with stopOnError). An INSERT of several rows that fails
  // is sent again one row at a time (unless stopOnError, or its table keeps what a failed
  // statement wrote, which would then be written twice), each row that fails reported
  // with its own one-row statement; `executed` then counts the rows that went in. The run
  // ends early when `stop` is requested (the statement running is stopped: it is
  // `stoppedInFlight`) or the connection is lost (the statement then in flight is reported
  // with kInFlightNote); the rest are counted in `notRun`. Lines of psql's own commands
  // (a pg_dump file's "\restrict") are psql's, never sent: those that only guard or
  // print are passed over, any other is reported as not run. The session's reading
  // (what the file's settings change) is set back once the file has run. Throws only
  // when the file cannot be read as UTF-8 text.
  static RestoreResult restoreSQL(const Session& session, const std::filesystem::path& file, bool stopOnError,
                                  const Progress& progress = {}, std::stop_token stop = {});

  // Where a backup to `file` is written until complete: "<name>.partial.sql" beside
  // "<name>.sql". A partial file that remains is a backup that failed or was cut short.
  static std::filesystem::path partialFile(const std::filesystem::path& file);
  static bool isPartialFile(const std::filesystem::path& file);
  static constexpr const char* kPartialSuffix = ".partial";

  // One table as a backup writes it, for a file of that table alone
  // (Introspector::tableFileScript): its CREATE text (identity, generated and
  // AUTO_INCREMENT columns as the engine keeps them), what runs once its rows are in, the
  // query its rows are read with (the columns the engine computes left out), the table the
  // rows go into, named as the CREATE names it, and the keys to other tables where the
  // engine writes them apart.
  struct TableScript {
    std::string create;
    std::string afterRows;
    std::string rowsQuery;
    TableRef rowsInto;
    std::vector<Introspector::BackupScript::ForeignKey> foreignKeys = {};
    std::vector<std::string> privileges = {};  // each apart, after the rows are committed
    // The session held in the backup's reading, the one the text was read in, until the
    // last holder lets go: the rows are read in it too. What sets it heads the file and
    // what puts the replaying session's own back ends it.
    std::shared_ptr<const PinnedBackupReading> reading = nullptr;
  };
  static TableScript tableScript(const Session& session, const SchemaObject& table);

  // The table name for a data query: database-qualified only when the database is not empty.
  static std::string qualified(const SchemaObject& object, const SQLDialect& dialect);
};

}  // namespace orvel
