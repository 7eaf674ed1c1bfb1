#include "OrvelCore/BackupService.h"

#include <algorithm>
#include <cctype>

#include "OrvelCore/ExportEngine.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/PinnedBackupReading.h"
#include "OrvelDriverKit/ThreadStop.h"
#include "OrvelPlatform/RawEnum.h"

namespace orvel {

namespace {

// Routines first (views, defaults and checks call them), then tables with their rows,
// views, triggers (which would fire on the restored rows) and indexes.
int rank(SchemaObjectKind kind) {
  switch (kind) {
    case SchemaObjectKind::function:
    case SchemaObjectKind::procedure: return 0;
    case SchemaObjectKind::table: return 1;
    case SchemaObjectKind::view: return 2;
    case SchemaObjectKind::trigger: return 3;
    case SchemaObjectKind::index: return 4;
  }
  return 5;
}

std::string trimmedText(std::string_view text) {
  const char* space = " \t\r\n\f\v";
  const auto begin = text.find_first_not_of(space);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(space);
  return std::string(text.substr(begin, end - begin + 1));
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Text for one comment line of the backup: a line break inside it would end the comment
// and let the rest run as SQL on restore, so controls (C0, DEL, C1) and the Unicode line
// and paragraph separators become spaces.
std::string commentText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F
      out += ' ';
      ++i;
    } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {  // U+2028, U+2029
      out += ' ';
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool hasDatabase(const SchemaObject& object) { return object.database && !object.database->empty(); }

// Objects after those of their own kind they need: tables after the tables they
// reference, so a restore never inserts a row before the row it points at, and whatever
// the engine names (a view after the views it selects from). Otherwise in the given
// order; a cycle keeps its members in the order given. A table whose keys cannot be read
// counts as referencing nothing. `list` is sorted by rank.
void orderByDependencies(std::vector<SchemaObject>& list, Introspector& introspector) {
  const std::size_t count = list.size();
  std::vector<std::vector<std::size_t>> needs(count);
  for (std::size_t a = 0; a < count; ++a) {
    if (list[a].kind != SchemaObjectKind::table) continue;
    std::vector<ForeignKeyInfo> keys;
    try {
      keys = introspector.tableDetail(TableRef{list[a].database, list[a].name}).foreignKeys;
    } catch (const std::exception&) {
    }
    for (const auto& key : keys)
      for (std::size_t b = 0; b < count; ++b)
        if (b != a && list[b].kind == SchemaObjectKind::table && list[b].name == key.referencedTable)
          needs[a].push_back(b);
  }
  std::vector<std::pair<std::size_t, std::size_t>> named;
  try {
    named = introspector.backupDependencies(list);
  } catch (const std::exception&) {
  }
  for (const auto& [a, b] : named)
    if (a < count && b < count && a != b) needs[a].push_back(b);

  std::vector<bool> placed(count, false);
  std::vector<SchemaObject> ordered;
  ordered.reserve(count);
  for (std::size_t first = 0; first < count;) {
    std::size_t last = first;
    while (last < count && rank(list[last].kind) == rank(list[first].kind)) ++last;
    auto inRun = [&](std::size_t b) { return b >= first && b < last; };
    for (std::size_t done = 0; done < last - first;) {
      bool progressed = false;
      for (std::size_t a = first; a < last; ++a) {
        if (placed[a]) continue;
        bool ready = std::all_of(needs[a].begin(), needs[a].end(), [&](std::size_t b) { return !inRun(b) || placed[b]; });
        if (!ready) continue;
        placed[a] = true, ++done, progressed = true;
        ordered.push_back(list[a]);
      }
      if (!progressed) {  // a cycle: the rest as given
        for (std::size_t a = first; a < last; ++a)
          if (!placed[a]) placed[a] = true, ++done, ordered.push_back(list[a]);
      }
    }
    first = last;
  }
  list = std::move(ordered);
}

// The query a table's rows are read with: the engine's own, or the columns the rows carry.
std::string rowsQuery(const Introspector::BackupScript& script, const SchemaObject& object, const SQLDialect& dialect) {
  if (script.rowsQuery) return *script.rowsQuery;
  std::string columns = "*";
  if (script.rowColumns) {
    columns.clear();
    for (const auto& column : *script.rowColumns) columns += (columns.empty() ? "" : ", ") + dialect.quoteIdentifier(column);
  }
  return "SELECT " + columns + " FROM " + BackupService::qualified(object, dialect);
}

}  // namespace

BackupService::TableScript BackupService::tableScript(const Session& session, const SchemaObject& table) {
  const std::shared_ptr<Introspector> introspector = session.connection->introspector();
  std::vector<SchemaObject> pinned{table};
  auto reading = std::make_shared<const PinnedBackupReading>(introspector, pinned);
  const auto script = introspector->tableFileScript(pinned.front());
  return {trimmedText(script.create), trimmedText(script.afterData), rowsQuery(script, pinned.front(), *session.dialect),
          script.rowsInto, script.foreignKeys, script.privileges, std::move(reading)};
}

std::string BackupService::qualified(const SchemaObject& object, const SQLDialect& dialect) {
  if (hasDatabase(object)) return dialect.quoteIdentifier(*object.database) + "." + dialect.quoteIdentifier(object.name);
  return dialect.quoteIdentifier(object.name);
}

BackupService::BackupResult BackupService::backupSQL(const Session& session,
                                                     const std::optional<std::vector<SchemaObject>>& objects,
                                                     const SQLBackupOptions& options, const std::filesystem::path& path,
                                                     const Progress& progress, std::stop_token stop) {
  const std::shared_ptr<Introspector> held = session.connection->introspector();  // made anew by each call
  Introspector& introspector = *held;
  // Stop cancels whatever runs on the session, a catalogue read waiting on a lock too.
  std::stop_callback cancelRunning(stop, [&session] { session.connection->cancelCurrentQuery(); });
  if (stop.stop_requested()) throw DriverError::cancelled();
  // The catalogue and rows are read in the reading the file is written for, and the
  // session's own is set back after, however the backup ends.
  std::vector<SchemaObject> given = objects.value_or(std::vector<SchemaObject>{});
  const PinnedBackupReading reading(held, given);
  // A stop asked between two catalogue reads, when none runs to be cancelled, stops the
  // next one before it starts. Set after the reading is pinned, so that putting it back
  // runs however the backup ends.
  const ThreadStop catalogueStop(stop);
  std::vector<std::string> settings = reading.fileHead();
  std::vector<SchemaObject> list = introspector.backupObjects(objects ? std::move(given) : introspector.objects(std::nullopt));
  std::stable_sort(list.begin(), list.end(),
                   [](const SchemaObject& a, const SchemaObject& b) { return rank(a.kind) < rank(b.kind); });
  orderByDependencies(list, introspector);
  if (stop.stop_requested()) throw DriverError::cancelled();

  // What cannot be written is named, and the rest is backed up.
  BackupResult result;
  if (options.includeStructure) {
    std::vector<bool> out(list.size(), false);
    for (const auto& [index, why, whole] : introspector.backupLeftOut(list)) {
      if (index >= list.size() || out[index]) continue;
      out[index] = whole;
      result.leftOut.push_back(upper(rawValue(list[index].kind)) + " " + list[index].name + ": " + why);
    }
    std::vector<SchemaObject> kept;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (!out[i]) kept.push_back(std::move(list[i]));
    list = std::move(kept);
  }
  long long statementBytes = options.maxStatementBytes;
  if (const auto limit = introspector.statementByteLimit(); limit && *limit > 2048)
    statementBytes = statementBytes > 0 ? std::min<long long>(statementBytes, *limit - 1024) : *limit - 1024;

  // Written under the partial name and renamed once complete (the open descriptor stays
  // valid across the rename): a failure, or the process killed meanwhile, leaves a file
  // whose name says it is partial, and an earlier backup of the same name stays whole.
  OutputFile file(partialFile(path), true);  // the user's alone, as every backup is
  file.write("-- DizuvAD backup \u2014 " + commentText(session.config.name) + "\n");
  for (auto& note : introspector.backupKindsLeftOut(list)) result.leftOut.push_back(std::move(note));
  for (const auto& line : result.leftOut) file.write("-- LEFT OUT: " + commentText(line) + "\n");
  if (options.includeStructure)
    for (auto& statement : introspector.backupPreamble(list)) settings.push_back(std::move(statement));
  if (!settings.empty()) {
    std::string section = "\n-- SETTINGS\n";
    for (const auto& statement : settings) section += statement + ";\n";
    file.write(section);
  }

  // What runs once every table's rows are in: keys between tables (which may form a
  // cycle), indexes built once rather than row by row, sequence positions.
  std::vector<std::pair<std::string, std::string>> afterData;
  auto writeAfterData = [&] {
    for (const auto& [name, text] : afterData) {
      const std::string sql = trimmedText(text);
      file.write("\n-- AFTER DATA: " + commentText(name) + "\n" + sql + (sql.back() == ';' ? "\n" : ";\n"));
    }
    afterData.clear();
  };

  const auto total = static_cast<std::int64_t>(list.size());
  for (std::int64_t index = 0; index < total; ++index) {
    const SchemaObject& object = list[static_cast<std::size_t>(index)];
    if (stop.stop_requested()) throw DriverError::cancelled();
    if (progress) progress(index, total, object.name);
    if (rank(object.kind) > rank(SchemaObjectKind::table)) writeAfterData();

    const bool withRows = options.includeData && object.kind == SchemaObjectKind::table;
    std::optional<Introspector::BackupScript> script;

    if (options.includeStructure) {
      script = introspector.backupScript(object);
      const std::string ddl = trimmedText(script->create);
      std::string section = "\n-- " + upper(rawValue(object.kind)) + ": " + commentText(object.name) + "\n";
      if (!ddl.empty()) section += ddl + (ddl.back() == ';' ? "\n" : ";\n");
      file.write(section);
      if (!trimmedText(script->afterData).empty()) afterData.emplace_back(object.name, script->afterData);
    }

    // Without the structure the comment comes first, so that a partial file names the
    // table whose script could not be read.
    const std::string dataComment = "\n-- Data: " + commentText(object.name) + "\n";
    if (withRows && !script) {
      file.write(dataComment);
      script = introspector.backupScript(object);
    } else if (withRows && script->holdsRows) {
      file.write(dataComment);
    }
    if (withRows && script->holdsRows) {
      const std::string query = rowsQuery(*script, object, *session.dialect);
      auto stream = QueryService::execute(query, session, std::nullopt, false, false);
      {
        std::stop_callback cancel(stop, [&stream] { stream.cancel(); });
        ExportEngine::exportStream(stream, file,
                                   ExportFormat::sqlInsert(script->rowsInto, session.dialect, options.batchSize,
                                                           std::nullopt, std::nullopt, statementBytes));
      }
      if (stop.stop_requested()) throw DriverError::cancelled();
      file.write("\n");
    }
  }
  writeAfterData();
  auto writeLast = [&](const std::vector<std::pair<std::string, std::string>>& sections) {
    for (const auto& [name, text] : sections) {
      const std::string sql = trimmedText(text);
      if (sql.empty()) continue;
      file.write("\n-- LAST: " + commentText(name) + "\n" + sql + (sql.back() == ';' ? "\n" : ";\n"));
    }
  };
  if (options.includeData) writeLast(introspector.backupDataEpilogue(list));
  if (options.includeStructure) writeLast(introspector.backupEpilogue(list));
  if (!reading.fileTail().empty()) {
    std::string section = "\n-- SETTINGS BACK\n";
    for (const auto& statement : reading.fileTail()) section += statement + ";\n";
    file.write(section);
  }
  if (stop.stop_requested()) throw DriverError::cancelled();
  std::filesystem::rename(file.path(), path);
  result.objects = total;
  return result;
}

std::filesystem::path BackupService::partialFile(const std::filesystem::path& file) {
  return file.parent_path() / (file.stem().string() + kPartialSuffix + file.extension().string());
}

bool BackupService::isPartialFile(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string ending = std::string(kPartialSuffix) + ".sql";
  return name.size() > ending.size() && name.ends_with(ending);
}

}  // namespace orvel
