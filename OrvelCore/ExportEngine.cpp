#include "OrvelCore/ExportEngine.h"

namespace orvel {

namespace {

// Encoded bytes gather here and go to the file in pieces of about this size.
constexpr std::size_t kWriteSize = 1 << 20;

class EncodedWriter {
 public:
  EncodedWriter(OutputFile& file, const ExportFormat& format) : file_(file), encoder_(ExportEngine::makeEncoder(format)) {
    pending_.reserve(kWriteSize + kWriteSize / 4);
  }

  void begin(const std::vector<ColumnMeta>& columns) {
    if (begun_) return;
    begun_ = true;
    if (auto bytes = encoder_->begin(columns)) pending_ += *bytes;
  }
  void row(const Row& row) {
    if (!begun_) begin({});
    encoder_->encodeInto(row, pending_);
    ++count_;
    if (pending_.size() >= kWriteSize) flush();
  }
  std::int64_t end() {
    if (!begun_) begin({});
    if (auto bytes = encoder_->end()) pending_ += *bytes;
    flush();
    return count_;
  }
  void flush() {
    if (pending_.empty()) return;
    file_.write(pending_);
    pending_.clear();
  }
  std::int64_t count() const { return count_; }

 private:
  OutputFile& file_;
  std::unique_ptr<RowEncoder> encoder_;
  std::string pending_;
  bool begun_ = false;
  std::int64_t count_ = 0;
};

}  // namespace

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

std::int64_t ExportEngine::exportStream(Stream<ResultEvent>& stream, OutputFile& file, const ExportFormat& format,
                                        const Progress& progress) {
  stream.setCapacity(kStreamCapacity);
  EncodedWriter writer(file, format);
  try {
    while (auto event = stream.next()) {
      switch (event->kind()) {
        case ResultEvent::Kind::columns:
          writer.begin(event->columnList());
          break;
        case ResultEvent::Kind::rows:
          for (const auto& row : event->rowBatch()) writer.row(row);
          if (progress) progress(writer.count());
          break;
        case ResultEvent::Kind::complete:
          break;
      }
    }
  } catch (...) {
    writer.flush();  // the rows read before the failure stay written
    throw;
  }
  return writer.end();
}

std::int64_t ExportEngine::exportStream(Stream<ResultEvent>& stream, const std::filesystem::path& path,
                                        const ExportFormat& format, const Progress& progress) {
  OutputFile file(path);
  return exportStream(stream, file, format, progress);
}

std::int64_t ExportEngine::exportRows(const std::vector<ColumnMeta>& columns, const std::vector<Row>& rows,
                                      const std::filesystem::path& path, const ExportFormat& format) {
  OutputFile file(path);
  EncodedWriter writer(file, format);
  writer.begin(columns);
  for (const auto& row : rows) writer.row(row);
  return writer.end();
}

}  // namespace orvel
