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
#include <vector>

#include "OrvelCore/ExportFormat.h"
#include "OrvelPlatform/OutputFile.h"
#include "OrvelCore/RowEncoder.h"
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
  static std::int64_t exportRows(const std::vector<ColumnMeta>& columns, const std::vector<Row>& rows,
                                 const std::filesystem::path& path, const ExportFormat& format);
};

}  // namespace orvel
