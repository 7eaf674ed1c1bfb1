#pragma once
// Inserts parsed CSV records into an existing table as multi-row INSERT statements of at
// most `batchSize` rows, inside one transaction where the engine has them. When a batch
// fails, its rows are tried one at a time to name the first record the database rejects.
// Every value is a text literal (or NULL) written through the session's dialect.
#include <cstdint>
#include <optional>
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
    bool operator==(const Failure&) const = default;
  };
  struct Result {
    std::int64_t insertedRows = 0;  // 0 whenever there is a failure
    std::optional<Failure> failure;
    bool operator==(const Result&) const = default;
  };

  // Throws only when the opening BEGIN fails; every other failure is in the result.
  static Result importRecords(const std::vector<CSVParser::Record>& records, const TableRef& into,
                              const std::vector<ColumnMapping>& mapping, bool treatEmptyAsNull, long long batchSize,
                              const Session& session);
};

}  // namespace orvel
