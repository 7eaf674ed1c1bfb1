#pragma once
// The one road by which result rows are written to a file: a result stream (or rows in
// memory) through a RowEncoder, one write per row batch, so a result of any size needs
// memory for one batch. Each call returns the number of rows written and throws the
// stream's failure or a write failure unchanged; what was written before stays.
#include <cstdint>
#include <filesystem>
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

  static std::unique_ptr<RowEncoder> makeEncoder(const ExportFormat& format);

  // Writes at the file's current end; the file is neither truncated nor closed.
  static std::int64_t exportStream(Stream<ResultEvent>& stream, OutputFile& file, const ExportFormat& format);
  // Creates or empties the file first.
  static std::int64_t exportStream(Stream<ResultEvent>& stream, const std::filesystem::path& path,
                                   const ExportFormat& format);
  static std::int64_t exportRows(const std::vector<ColumnMeta>& columns, const std::vector<Row>& rows,
                                 const std::filesystem::path& path, const ExportFormat& format);
};

}  // namespace orvel
