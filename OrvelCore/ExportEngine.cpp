/*
 * Moves rows from a stream or from memory through an encoder into a file and counts them.
 * EncodedWriter does the buffering for both sources and needs begin, then the rows, then end;
 * exportQuery reaches it through exportStream. exportEngineCSV goes round the encoder and copies
 * bytes the connection has already formatted. Both statement exports cancel by having a stop
 * callback cancel the stream, and throw once the read has returned.
 */
#include "OrvelCore/ExportEngine.h"

#include <mutex>

#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/SpentRows.h"

namespace orvel {

namespace {

// Encoded bytes gather here and go to the file in pieces of about this size.
constexpr std::size_t kWriteSize = 1 << 20;

// Holds the file by reference, so the file must outlive it. Destruction writes nothing: bytes
// still pending reach the file through flush or end.
class EncodedWriter {
 public:
  EncodedWriter(OutputFile& file, const ExportFormat& format) : file_(file), encoder_(ExportEngine::makeEncoder(format)) {
    // A flush comes after the row that crosses the limit, so the buffer overshoots by part of that
    // row. The extra quarter, 262144 bytes on top of 1048576, lets an ordinary row do so without a
    // reallocation.
    pending_.reserve(kWriteSize + kWriteSize / 4);
  }

  void begin(const std::vector<ColumnMeta>& columns) {
    // The first column list wins; a repeated columns event must not put a second header among the
    // rows.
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
    // A result without columns or rows still passes through begin and end, so the encoder can
    // write its opening and closing bytes.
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
        // The last branch takes whatever the earlier ones did not name, so a format added to the
        // variant needs its own branch or it is written as NDJSON.
        if constexpr (std::is_same_v<F, ExportFormat::CSV>)
          return std::make_unique<CSVRowEncoder>(f.delimiter, f.header, f.encoding, std::vector<std::string>{},
                                                 f.nullText);
        else if constexpr (std::is_same_v<F, ExportFormat::SQLInsert>)
          return std::make_unique<SQLInsertRowEncoder>(f.table, f.dialect, f.batchSize, f.ddlHeader, f.ddlFooter,
                                                       f.maxStatementBytes);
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
  SpentRowPool pool;  // for the rows made here from rows as the engine sent them
  EncodedWriter writer(file, format);
  try {
    while (auto event = stream.next()) {
      switch (event->kind()) {
        case ResultEvent::Kind::columns:
          writer.begin(event->columnList());
          break;
        case ResultEvent::Kind::rows: {
          for (const auto& row : event->rowBatch()) writer.row(row);
          // The count includes rows still waiting in the writer's buffer, so it can run ahead of
          // what is in the file.
          if (progress) progress(writer.count());
          // Rows the reader made are its allocator arena's: freed here, each of them would
          // wait on that arena's lock while the reader allocates its next rows there.
          giveBackRows(*event, stream);
          break;
        }
        // This event does not end the loop; reading goes on until next gives nothing.
        case ResultEvent::Kind::complete:
          break;
      }
    }
  } catch (...) {
    // The encoder's end is not called on this path, so no closing bytes follow these rows.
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

std::optional<EngineCSVOptions> ExportEngine::engineCSVOptions(const ExportFormat& format) {
  const auto* csv = std::get_if<ExportFormat::CSV>(&format.value);
  // ASCII is written as UTF-8 (a line outside it goes out as such), so both are the
  // server's UTF-8; an empty NULL text is the one the engine quotes empty texts for.
  if (!csv || csv->delimiter.size() != 1 || !csv->nullText.empty() ||
      (csv->encoding != TextEncoding::utf8 && csv->encoding != TextEncoding::ascii))
    return std::nullopt;
  return EngineCSVOptions{csv->delimiter[0], csv->header};
}

namespace {

// Reads one stream until it ends, then tells whether it ended because `stop` asked.
template <class T, class Read>
bool readStoppable(Stream<T>& stream, const std::stop_token& stop, Read read) {
  // The callback runs on the thread that requests the stop, or right here if that has already
  // happened. Its destructor waits for a call in progress on another thread, so the stream
  // reference stays valid while cancel runs.
  std::stop_callback cancel(stop, [&stream] { stream.cancel(); });
  read();
  // Reached when read returns normally; an exception from it passes straight to the caller. The
  // token is asked because a cancelled stream may simply end, which looks like a complete result.
  return stop.stop_requested();
}

}  // namespace

std::int64_t ExportEngine::exportQuery(const std::string& sql, const Session& session,
                                       const std::filesystem::path& path, const ExportFormat& format,
                                       const Progress& progress, std::stop_token stop) {
  // Tested before the file is opened, so an early stop leaves an existing file as it was.
  if (stop.stop_requested()) throw DriverError::cancelled();
  OutputFile file(path);
  auto stream = QueryService::execute(sql, session, std::nullopt, session.recordHistory, false);
  std::int64_t rows = 0;
  const bool stopped = readStoppable(stream, stop, [&] { rows = exportStream(stream, file, format, progress); });
  if (stopped) throw DriverError::cancelled();
  return rows;
}

std::optional<std::int64_t> ExportEngine::exportEngineCSV(const std::string& sql, const Session& session,
                                                          const std::filesystem::path& path,
                                                          const ExportFormat& format, const Progress& progress,
                                                          std::stop_token stop) {
  if (stop.stop_requested()) throw DriverError::cancelled();
  const auto options = engineCSVOptions(format);
  if (!options || !session.connection) return std::nullopt;
  // The connection is asked before the file is opened, so a refusal leaves the path untouched and
  // the caller can still use exportQuery.
  auto engine = session.connection->engineCSV(sql, *options);
  if (!engine) return std::nullopt;
  OutputFile file(path);
  engine->setCapacity(kStreamCapacity);
  std::int64_t rows = 0;
  const bool stopped = readStoppable(*engine, stop, [&] {
    while (auto piece = engine->next()) {
      file.write(piece->bytes);
      rows += piece->rows;
      // Pieces without rows are written as well but are not reported, since the total has not
      // changed.
      if (progress && piece->rows > 0) progress(rows);
    }
  });
  if (stopped) throw DriverError::cancelled();
  return rows;
}

std::int64_t ExportEngine::exportRows(const std::vector<ColumnMeta>& columns, const std::vector<Row>& rows,
                                      const std::filesystem::path& path, const ExportFormat& format) {
  OutputFile file(path);
  EncodedWriter writer(file, format);
  // Called even when there are no rows, because end would otherwise begin with an empty column
  // list and the names would be lost.
  writer.begin(columns);
  for (const auto& row : rows) writer.row(row);
  return writer.end();
}

}  // namespace orvel
