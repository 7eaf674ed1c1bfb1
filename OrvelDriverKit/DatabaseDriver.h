#pragma once
// The contract between the SQL-family drivers and the rest of the system.
//
// A driver is a stateless object registered once per engine. connect() opens a
// DriverConnection, an actor-like object: setDatabase, ping and close are serialised by
// the connection itself, while id(), execute(), cancelCurrentQuery() and introspector()
// may be called from any thread at any time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverKit/DriverError.h"
#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelDriverKit/SQLDialect.h"
#include "OrvelDriverKit/SQLSessionMode.h"
#include "OrvelDriverKit/SchemaModel.h"
#include "OrvelPlatform/Stream.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

// Reads the schema through the connection it was made from; usable from any thread.
class Introspector {
 public:
  virtual ~Introspector() = default;
  virtual std::vector<DatabaseInfo> databases() = 0;
  // `container` is a database or schema; none means the introspector's default scope.
  virtual std::vector<SchemaObject> objects(const std::optional<std::string>& container) = 0;
  virtual TableDetail tableDetail(const TableRef& table) = 0;
  // The details of those of `tables` that can be read, in the order given; a table that
  // cannot be read is left out. Engines that can read many tables in one request override
  // this loop over tableDetail.
  virtual std::vector<TableDetail> tableDetails(const std::vector<TableRef>& tables) {
    std::vector<TableDetail> details;
    for (const auto& table : tables) {
      try {
        details.push_back(tableDetail(table));
      } catch (const std::exception&) {
      }
    }
    return details;
  }
  virtual TableStats tableStats(const TableRef& table) = 0;
  virtual std::string ddl(const SchemaObject& object) = 0;

  // One object's part of a backup. `create` runs before any rows are inserted (for a
  // table: the sequences it draws on, the table with its own keys and checks);
  // `afterData` once every table's rows are in (keys to other tables, secondary indexes,
  // sequence positions); `rowsInto` is the table the rows are inserted into, named the way
  // `create` names it, so that a restore into another database or schema fills the tables
  // it created.
  // `rowColumns`, when given, are the only columns whose values the rows carry (the
  // engine computes the others, and refuses values for them). `holdsRows` false: the
  // table's rows are those of other tables of the backup (a partitioned table's are in
  // its partitions), so none are written for it.
  // `rowsQuery`, when given, is the query the rows are read with, its result columns named
  // as the table's: the engine's own where a plain SELECT of the table reads rows of other
  // tables too (those that inherit from it) or values in a form that would not read back.
  struct BackupScript {
    std::string create;
    std::string afterData;
    TableRef rowsInto;
    std::optional<std::vector<std::string>> rowColumns = std::nullopt;
    bool holdsRows = true;
    std::optional<std::string> rowsQuery = std::nullopt;
    // Keys to other tables written apart from `afterData` (tableFileScript alone), so that
    // a file may add each only where the table it references exists.
    struct ForeignKey {
      std::string statement;           // the ALTER TABLE that adds it
      std::string referencedRelation;  // the table it references, as the engine looks a name up
      std::string referencedName;      // that table's own name, for a message
      std::string columns;             // its columns' names, "a, b", for a message
      std::string comment = {};        // the statement that sets its comment, where it has one
    };
    std::vector<ForeignKey> foreignKeys = {};
    // Privileges (tableFileScript alone), each a statement of its own, written apart from
    // the file's transaction: a grantee missing where it is replayed costs only its grant.
    std::vector<std::string> privileges = {};
  };
  virtual BackupScript backupScript(const SchemaObject& object) {
    const bool hasContainer = object.database && !object.database->empty();
    return {ddl(object), {}, TableRef{hasContainer ? object.database : std::nullopt, object.name}};
  }
  // A table as a file of that table alone writes it, to be replayed into a database that
  // may hold none of the other objects of its own: as its backup script, where the engine
  // needs nothing else for that.
  virtual BackupScript tableFileScript(const SchemaObject& table) { return backupScript(table); }
  // The objects of `objects` a backup writes: those the engine makes and fills itself
  // along with another object (the shadow tables of a virtual table) are left out.
  virtual std::vector<SchemaObject> backupObjects(std::vector<SchemaObject> objects) { return objects; }
  // The session settings a backup reads in and its file is read in. Calling it sets the
  // session's reading for the backup's reads (so that what the catalogue gives does not
  // depend on what the user's session set) and returns `restore`, which puts the
  // session's own settings back; `fileHead` pins the reading the file's text is written
  // for at its head, whatever the structure or rows it holds, and `fileTail` puts the
  // restoring session's own back at its end.
  struct BackupReading {
    std::vector<std::string> fileHead;
    std::vector<std::string> fileTail;
    std::function<void()> restore;
  };
  virtual BackupReading backupReading() { return {}; }
  // Statements a backup of `objects` opens with, so that its replay can create them in
  // dependency order (schemas and types they live in, settings the replay needs).
  virtual std::vector<std::string> backupPreamble(const std::vector<SchemaObject>& /*objects*/) { return {}; }
  // Sets the session to the reading a backup reads the catalogue in and writes its text
  // for (PostgreSQL: every name qualified, standard strings, one client encoding), and
  // returns the statements that set it, which open the backup's file so that its replay
  // reads the text alike whatever the target's own settings. None where the engine's
  // text does not depend on the session. `objects`, named as the session read them
  // before, are renamed as the pinned reading names them.
  virtual std::vector<std::string> pinBackupReading(std::vector<SchemaObject>& /*objects*/) { return {}; }
  // What sets the session's reading (the settings pinBackupReading and a backup's file
  // change) back to what it is now: run once a backup has read or a restore replayed a
  // file. None where there is nothing to set back.
  virtual std::function<void()> keepReading() { return {}; }
  // Statements a backup of `objects` ends with: what the engine keeps beside them that is
  // made once they and their rows are in (MariaDB's events), each with a name.
  virtual std::vector<std::pair<std::string, std::string>> backupEpilogue(const std::vector<SchemaObject>& /*objects*/) {
    return {};
  }
  // The data a backup of `objects` ends with that is no table's rows (PostgreSQL's large
  // objects), each with a name: written wherever the backup holds data, structure or not,
  // as the engine's own dump counts it among the data.
  virtual std::vector<std::pair<std::string, std::string>> backupDataEpilogue(
      const std::vector<SchemaObject>& /*objects*/) {
    return {};
  }
  // What a backup of `objects` leaves out of what the engine keeps with them (kinds of
  // object it does not write, rows it cannot read), one line each naming it and why; the
  // backup's header lists them.
  virtual std::vector<std::string> backupKindsLeftOut(const std::vector<SchemaObject>& /*objects*/) { return {}; }
  // Which of `objects` need which others made first, beyond what their kinds already order
  // (a view that selects from another view): pairs of indexes into `objects`, the
  // dependent first. None from engines that cannot tell.
  virtual std::vector<std::pair<std::size_t, std::size_t>> backupDependencies(
      const std::vector<SchemaObject>& /*objects*/) {
    return {};
  }
  // What a backup of `objects` cannot write, each with why: a whole object (a routine
  // whose text this account may not read), or a part of one it writes all the same (the
  // history rows of a system-versioned table). The backup names them and goes on.
  struct BackupLeftOut {
    std::size_t object;  // index into `objects`
    std::string why;
    bool whole = true;
  };
  virtual std::vector<BackupLeftOut> backupLeftOut(const std::vector<SchemaObject>& /*objects*/) { return {}; }
  // The longest statement the server takes, in bytes (MariaDB's max_allowed_packet); none
  // where the engine sets no such limit.
  virtual std::optional<std::int64_t> statementByteLimit() { return std::nullopt; }
  // Whether a statement that fails on `table` leaves nothing of its work behind. False
  // where the table's engine has no transactions (MariaDB's MyISAM, Aria): a multi-row
  // INSERT that fails at one row keeps the rows before it.
  virtual bool undoesFailedStatements(const TableRef& /*table*/) { return true; }
};

// The failure of one run of a BoundStatement that was sent together with others and
// found out later, at a later run() or at flush(). `run` counts the runs since the last
// flush() or failure (or since prepare), from 0.
class BoundRunError : public DriverError {
 public:
  BoundRunError(DriverError error, std::size_t run) : DriverError(std::move(error)), run_(run) {}
  std::size_t run() const { return run_; }

 private:
  std::size_t run_;
};

// One statement prepared once on a connection and then run many times, each time with
// other values bound to its parameters (written with the dialect's parameterMarker).
// Used from one thread at a time; runs inside whatever transaction the connection is in.
//
// A driver may send runs without waiting for each one's answer (so rows stream without a
// round trip each); then a run's failure shows at a later run() or at flush() as a
// BoundRunError naming it, and the runs after it, up to the flush, do not take effect.
// Between a run and the next flush such a driver may hold the connection for itself, so
// the thread that ran it must flush before it uses the connection otherwise.
class BoundStatement {
 public:
  virtual ~BoundStatement() = default;
  // Runs it once with `values` bound to the parameters in order: texts as texts, bytes
  // as blobs, numbers as numbers, NULL as NULL, any other value as its display text.
  // Throws DriverError for this run, or BoundRunError for an earlier one.
  virtual void run(const Row& values) = 0;
  // Sends every run still held and waits until each has taken effect; throws
  // BoundRunError for the first that failed, DriverError when no run is to blame.
  virtual void flush() {}
};

// CSV that an engine writes itself for an export (its own bulk-out road): one-byte
// delimiter, double quotes doubled inside quoted fields, NULL as nothing, an empty text
// as "", every line ended by LF.
struct EngineCSVOptions {
  char delimiter = ',';
  bool header = true;
};

// A piece of that CSV as it comes, with the number of rows whose lines it ends (the
// header line is no row).
struct EngineCSVPiece {
  std::string bytes;
  std::int64_t rows = 0;
};

// What a catalogue check that vouched for a read relied on, checked again by the run in
// one unit with it (DriverConnection::executeProven).
struct ReadProofCheck {
  // Rows whose first value each names a relation the proof read, quoted and qualified as
  // the engine takes it; the run holds them against replacement before the fingerprint.
  // Empty: none.
  std::string relationsQuery;
  // One value: what the proof relied on in the catalogue (its definitions, and on
  // PostgreSQL what its names resolve to) as it is now, and as it was when the read was
  // proven.
  std::string fingerprintQuery;
  std::string fingerprint;
  // The editor's own road: inside the user's open transaction, where the engine can, the
  // relations are held in that transaction (until it ends) and the statement joins it,
  // as the editor runs it there. Otherwise a read inside an open transaction is refused.
  bool mayJoinOpenTransaction = false;
};

class DriverConnection {
 public:
  virtual ~DriverConnection() = default;

  // Fixed when the connection is made.
  const Uuid& id() const { return id_; }

  // Returns at once; the statement runs in a task that the stream owns. Ending the
  // stream early cancels that task and interrupts the engine where it can.
  virtual Stream<ResultEvent> execute(std::string sql) = 0;
  // One statement in the engine's own read-only mode, undone afterwards whatever it did,
  // for what runs without the user's approval. Fails with refusedAsWrite when the engine
  // refuses it as a write or a transaction is open on the connection (the read would
  // join it), with unsupported on engines without such a mode.
  virtual Stream<ResultEvent> executeReadOnly(std::string sql);
  // The same for a read a catalogue check vouched for, run only where that check still
  // holds: in the same transaction, the relations it read are held so that no other
  // client can replace them, then the fingerprint is read and compared, then the
  // statement runs. Fails with DriverError::staleProof before the statement ran where
  // they cannot be held or the fingerprint moved, with refusedAsWrite as executeReadOnly
  // does; unsupported on engines without it.
  virtual Stream<ResultEvent> executeProven(std::string sql, ReadProofCheck check);
  // One statement between two of the session's own that turn a mode of it on and off (a
  // plan mode), as one unit on the connection: no other request on it runs between them,
  // so none is answered in the mode, and `off` runs however the statement ends (failed,
  // stopped, its stream left early). Fails with the failure of `on`, before the statement
  // ran; unsupported on engines without such modes.
  virtual Stream<ResultEvent> executeBetween(std::string on, std::string sql, std::string off);
  // Interrupts the statement running now; nothing when none runs.
  virtual void cancelCurrentQuery() = 0;
  // While a statement that was asked to stop (its stream cancelled, or
  // cancelCurrentQuery) still holds the connection, waiting for its server: when it was
  // asked. None otherwise, and from drivers that cannot tell. A statement started now
  // would wait behind it for as long as the server stays silent.
  virtual std::optional<std::chrono::steady_clock::time_point> stopPendingSince() const { return std::nullopt; }
  // The rows of one query (a SELECT or another statement that may stand in a subquery)
  // as CSV written by the engine, each value's text the one OrvelValue::appendExportText
  // gives for the value the driver's execute() would read, so the file equals what the
  // row encoders write from those rows. None, before anything ran, where the engine has
  // no such road or cannot write this query's values that way; the caller then reads the
  // rows with execute(). Ending the stream early cancels the statement.
  virtual std::optional<Stream<EngineCSVPiece>> engineCSV(const std::string& /*sql*/, const EngineCSVOptions&) {
    return std::nullopt;
  }
  // Prepares one statement with parameters; throws DriverError (`unsupported` where the
  // driver has no prepared statements, so that callers can fall back to literal text).
  virtual std::unique_ptr<BoundStatement> prepare(const std::string& sql);
  // Throws DriverError (`unsupported` on engines that cannot switch).
  virtual void setDatabase(const std::string& name) = 0;
  virtual std::shared_ptr<Introspector> introspector() = 0;
  // True when the connection answers a trivial request; never throws.
  virtual bool ping() = 0;
  // Releases the connection; never throws.
  virtual void close() = 0;
  // How the server reads SQL text in this session now (read when connecting and kept up
  // with the statements that change it); unknown settings have no value. Thread-safe.
  virtual SQLSessionMode sessionMode() const { return {}; }

 private:
  Uuid id_ = Uuid::random();
};

class DatabaseDriver {
 public:
  virtual ~DatabaseDriver() = default;
  virtual DriverID id() const = 0;
  virtual std::string displayName() const = 0;
  virtual Capabilities capabilities() const = 0;
  virtual const SQLDialect& dialect() const = 0;
  // Blocks until connected; throws DriverError (typically connectionFailed).
  virtual std::shared_ptr<DriverConnection> connect(const ConnectionConfig& config) const = 0;
};

}  // namespace orvel
