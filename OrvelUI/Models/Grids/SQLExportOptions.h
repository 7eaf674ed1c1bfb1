#pragma once
// What the user chose for an export of rows as SQL INSERT statements: how many rows each
// statement carries, and whether the file first creates the table (from a design made of
// the table's detail, so that names and types go through the session's dialect).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/BackupService.h"
#include "OrvelCore/PinnedBackupReading.h"
#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverKit/SQLDialect.h"
#include "OrvelDriverKit/SchemaModel.h"

namespace orvel {

struct SQLExportOptions {
  static constexpr long long defaultBatchSize = 100;
  static constexpr long long largestBatchSize = 100000;

  long long batchSize = defaultBatchSize;
  bool includeCreate = false;

  // The CREATE TABLE (and CREATE INDEX) statements to write before the rows, each ended by
  // a semicolon on its own line; none when not asked for, when the table's detail is not
  // known, or when the detail names no column.
  //
  // `columns` are those of a result read from the table (none: the whole table). The
  // table is then created with those columns alone (in its order), so that the rows the file
  // inserts fit it: a column the result leaves out may be NOT NULL without a default. A
  // primary key, an index or a foreign key comes along only when all its columns do; a
  // result column the table does not have (an expression) is not created.
  std::optional<std::string> ddlHeader(const std::optional<TableDetail>& detail, const SQLDialect& dialect,
                                       const std::optional<std::vector<std::string>>& columns = std::nullopt) const;
  // The statements to write after the rows, when the header creates the sequence of a
  // serial column: a sequence made anew starts over, so once the rows are in it is set
  // past the highest value the column holds, and the next row the default numbers does
  // not collide. None otherwise.
  std::optional<std::string> ddlFooter(const std::optional<TableDetail>& detail, const SQLDialect& dialect,
                                       const std::optional<std::vector<std::string>>& columns = std::nullopt) const;

  // What a file of the whole table holds before and after its rows, so that it replays
  // into an empty database and a replay that fails part way leaves nothing behind.
  //  - The file is one transaction where the engine has them and its DDL is
  //    transactional (PostgreSQL, SQLite, SQL Server). MariaDB commits each CREATE and
  //    ALTER TABLE at once, so there the rows alone are one transaction, after the DDL.
  //  - Foreign keys come last, once the rows are in, in a part that says they need the
  //    tables they reference: on PostgreSQL each is added only where its table exists
  //    (a notice says which was not); MariaDB adds them with its checks off, so a key
  //    whose table is made later holds from then on. SQLite takes keys only in CREATE
  //    TABLE, where a table that does not exist yet may be named; other engines keep
  //    them there too.
  // Without the CREATE statements (not asked for, or the detail unknown), only the
  // transaction around the rows.
  struct TableFile {
    std::optional<std::string> beforeRows;
    std::optional<std::string> afterRows;
    // Where the file is the table as a backup writes it: the query its rows are read
    // with and the table they go into (none: every column, into the table itself).
    std::optional<std::string> rowsQuery = std::nullopt;
    std::optional<TableRef> rowsInto = std::nullopt;
    // The session's reading the file is written for, held until the rows are read
    // (BackupService::TableScript::reading); none where the file pins none.
    std::shared_ptr<const PinnedBackupReading> reading = nullptr;
  };
  TableFile tableFile(const std::optional<TableDetail>& detail, const SQLDialect& dialect, DriverID driver,
                      bool transactions) const;
  // Whether the engine's file of a whole table is made by the backup's writer
  // (backupTableFile), which keeps what a design of the detail cannot say (identity,
  // generated and AUTO_INCREMENT columns, AUTOINCREMENT): PostgreSQL, MariaDB and SQLite.
  static bool writesAsBackup(DriverID driver) {
    return driver == DriverID::postgres || driver == DriverID::mysql || driver == DriverID::sqlite;
  }
  // The same file from the table's part of a backup (BackupService::tableScript): the
  // settings of the reading its text was read in first and the replaying session's own
  // put back last, as a backup's file sets them; its
  // CREATE text before the rows and what follows them in a backup after, in the
  // transaction as tableFile() sets it; on MariaDB the CREATE and the rows run with the
  // key checks off, so that a key whose table is made later holds from then on; on
  // PostgreSQL each key to another table comes last, added where that table exists, as
  // tableFile() writes it.
  static TableFile backupTableFile(const BackupService::TableScript& script, const SQLDialect& dialect,
                                   DriverID driver, bool transactions);
};

}  // namespace orvel
