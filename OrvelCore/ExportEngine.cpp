#include "OrvelCore/ExportEngine.h"

namespace orvel {

std::unique_ptr<RowEncoder> ExportEngine::makeEncoder(const ExportFormat& format) {
  return std::visit(
      [](const auto& f) -> std::unique_ptr<RowEncoder> {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, ExportFormat::CSV>)
          return std::make_unique<CSVRowEncoder>(f.delimiter, f.header, f.encoding, std::vector<std::string>{},
                                                 f.nullText);
        else if constexpr (std::is_same_v<F, ExportFormat::SQLInsert>)
          return std::make_unique<SQLInsertRowEncoder>(f.table, f.dialect, f.batchSize, f.ddlHeader);
        else if constexpr (std::is_same_v<F, ExportFormat::JSONArray>)
          return std::make_unique<JSONArrayRowEncoder>();
        else
          return std::make_unique<NDJSONRowEncoder>();
      },
      format.value);
}

std::int64_t ExportEngine::exportStream(Stream<ResultEvent>& stream, OutputFile& file, const ExportFormat& format) {
  auto encoder = makeEncoder(format);
  bool begun = false;
  std::int64_t count = 0;
  auto beginWith = [&](const std::vector<ColumnMeta>& columns) {
    if (auto bytes = encoder->begin(columns)) file.write(*bytes);
    begun = true;
  };
  while (auto event = stream.next()) {
    switch (event->kind()) {
      case ResultEvent::Kind::columns:
        if (!begun) beginWith(event->columnList());
        break;
      case ResultEvent::Kind::rows: {
        if (!begun) beginWith({});
        std::string bytes;
        for (const auto& row : event->rowBatch()) {
          bytes += encoder->encode(row);
          ++count;
        }
        file.write(bytes);
        break;
      }
      case ResultEvent::Kind::complete:
        break;
    }
  }
  if (!begun) beginWith({});
  if (auto bytes = encoder->end()) file.write(*bytes);
  return count;
}

std::int64_t ExportEngine::exportStream(Stream<ResultEvent>& stream, const std::filesystem::path& path,
                                        const ExportFormat& format) {
  OutputFile file(path);
  return exportStream(stream, file, format);
}

std::int64_t ExportEngine::exportRows(const std::vector<ColumnMeta>& columns, const std::vector<Row>& rows,
                                      const std::filesystem::path& path, const ExportFormat& format) {
  auto [stream, continuation] = Stream<ResultEvent>::makeWithContinuation();
  continuation.yield(ResultEvent::columns(columns));
  continuation.yield(ResultEvent::rows(rows));
  continuation.finish();
  return exportStream(stream, path, format);
}

}  // namespace orvel
