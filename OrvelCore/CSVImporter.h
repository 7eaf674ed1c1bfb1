#pragma once
// Inserts CSV records into an existing table inside one transaction where the engine has
// them. PostgreSQL takes them through COPY FROM STDIN, in loads of many rows, once an
// INSERT of the same columns has been prepared (which checks the table and columns).
// Where the driver prepares statements, one INSERT is prepared and each record runs
// it with its fields bound as values; drivers that send runs without waiting for each
// answer are flushed every `batchSize` records, and the run a driver names as failed
// gives the record's line. Elsewhere the records go as multi-row INSERT texts of at most
// `batchSize` rows, every value a text literal (or NULL) written through the session's
// dialect; when a batch fails, its rows are tried one at a time to name the first record
// the database rejects.
//
// A stop asked through the stop token ends the import between batches, or interrupts the
// statement running, and rolls everything back; the result is then a cancelled failure.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "OrvelCore/CSVParser.h"
#include "OrvelCore/Session.h"

namespace orvel {

class CSVImporter {
 public:
  CSVImporter() = delete;

  struct ColumnMapping {
    std::int64_t csvIndex = 0;  // position of the source field in a record
    std::string tableColumn;    // unquoted
    bool operator==(const ColumnMapping&) const = default;
  };
  struct Failure {
    std::int64_t line = 0;  // the rejected record's line; 0 when no record is to blame
    std::string message;
    bool cancelled = false;  // the import was stopped: nothing of it stays where transactions are
    bool operator==(const Failure&) const = default;
  };
  struct Result {
    std::int64_t insertedRows = 0;  // 0 whenever there is a failure
    std::optional<Failure> failure;
    bool operator==(const Result&) const = default;
  };

  // The file as the user looked at it: its size, modification time and first bytes.
  struct FileCheck {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    std::string head;  // the first bytes, as they were read
    bool operator==(const FileCheck&) const = default;
  };

  // Records parsed and read ahead of the inserts at most, in batches of this many.
  static constexpr std::size_t kRecordsPerBatch = 1000;
  static constexpr std::size_t kBatchesAhead = 4;
  // Rows of one load at most, where the engine takes them through its own bulk road
  // (PostgreSQL's COPY), which waits for the server at its end; a load ends sooner once
  // its records have left kRecordsPerBatch places where a line does not follow the one
  // before (records spanning lines), so what names a rejected record stays small.
  static constexpr std::size_t kRowsPerLoad = 1'000'000;

  // Throws only when the opening BEGIN fails; every other failure is in the result.
  static Result importRecords(const std::vector<CSVParser::Record>& records, const TableRef& into,
                              const std::vector<ColumnMapping>& mapping, bool treatEmptyAsNull, long long batchSize,
                              const Session& session, std::stop_token stop = {});
  // The file at `path`, read and parsed on a thread of its own while the records before
  // go in, so memory holds a few batches of records whatever the file's size. With
  // `hasHeader` the first record is not imported. A file that cannot be read or parsed
  // is a failure (line 0 unless the parser names one in its message); the rows before it
  // are rolled back with the rest. With `unchangedSince`, a file that no longer matches
  // it before the first record or after the last is such a failure too, so rows other
  // than those the user mapped are never committed.
  static Result importFile(const std::filesystem::path& path, char32_t delimiter, bool hasHeader,
                           const TableRef& into, const std::vector<ColumnMapping>& mapping, bool treatEmptyAsNull,
                           long long batchSize, const Session& session,
                           const std::optional<FileCheck>& unchangedSince = std::nullopt,
                           std::stop_token stop = {});
};

}  // namespace orvel
