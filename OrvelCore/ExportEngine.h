#pragma once
// The one road by which result rows are written to a file: a result stream (or rows in
// memory) through a RowEncoder, written in pieces of about a megabyte, so a result of any
// size needs memory for a few batches. A stream read here gets a capacity, so a producer
// that is faster than the file waits rather than piling its rows up. Each call returns
// the number of rows written and throws the stream's failure or a write failure
// unchanged; what was written before stays.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "OrvelCore/ExportFormat.h"
#include "OrvelPlatform/OutputFile.h"
#include "OrvelCore/RowEncoder.h"
#include "OrvelCore/Session.h"
#include "OrvelPlatform/Stream.h"

namespace orvel {

class ExportEngine {
 public:
  ExportEngine() = delete;

  // Row batches a result stream may hold unread while its rows are written.
  static constexpr std::size_t kStreamCapacity = 4;
  // Hears the number of rows written so far, after each batch.
  using Progress = std::function<void(std::int64_t rows)>;

  static std::unique_ptr<RowEncoder> makeEncoder(const ExportFormat& format);

  // Writes at the file's current end; the file is neither truncated nor closed.
  static std::int64_t exportStream(Stream<ResultEvent>& stream, OutputFile& file, const ExportFormat& format,
                                   const Progress& progress = nullptr);
  // Creates or empties the file first.
  static std::int64_t exportStream(Stream<ResultEvent>& stream, const std::filesystem::path& path,
                                   const ExportFormat& format, const Progress& progress = nullptr);
  // The rows of one statement run on the session, read through the query service and the
  // encoder into a file created or emptied first. `progress` hears the rows written so far.
  // Stopping `stop` cancels the statement; what was read stays written and the call throws
  // DriverError::cancelled.
  static std::int64_t exportQuery(const std::string& sql, const Session& session, const std::filesystem::path& path,
                                  const ExportFormat& format, const Progress& progress = nullptr,
                                  std::stop_token stop = {});
  // The same rows as CSV written by the engine itself (DriverConnection::engineCSV), byte
  // for byte the file exportQuery writes, where the engine can say the format's options
  // (UTF-8, a one-byte delimiter, NULL as nothing) and every column's text; none, and no
  // file made, where it cannot. exportQuery does not take this road: on PostgreSQL the
  // server then makes every value's text and every line, and the one backend that sends
  // the lines is the pace; that measured slower than the rows sent in binary and encoded
  // on the client's threads (bench/ExportBench.cpp compares both).
  // Progress and stop as for exportQuery.
  static std::optional<std::int64_t> exportEngineCSV(const std::string& sql, const Session& session,
                                                     const std::filesystem::path& path, const ExportFormat& format,
                                                     const Progress& progress = nullptr, std::stop_token stop = {});
  // The options of `format` as the engine's own CSV; none when it has no such form.
  static std::optional<EngineCSVOptions> engineCSVOptions(const ExportFormat& format);
  static std::int64_t exportRows(const std::vector<ColumnMeta>& columns, const std::vector<Row>& rows,
                                 const std::filesystem::path& path, const ExportFormat& format);
};

}  // namespace orvel
