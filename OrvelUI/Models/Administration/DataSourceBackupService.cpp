#include "OrvelUI/Models/Administration/DataSourceBackupService.h"

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelDataSourceKit/ExtendedJSON.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {
namespace {

using JSON = nlohmann::ordered_json;
namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::make_error_code(std::errc::io_error));
}

// A file name for the collection that no earlier collection of this backup has taken:
// "a/b" and "a_b" would share one file by the name rule alone.
std::string distinctFileName(const std::string& collection, std::set<std::string>& taken) {
  std::string name = DataSourceBackupService::fileName(collection);
  std::string stem = name.substr(0, name.size() - std::string(".ndjson").size());
  for (int n = 2; taken.count(name); ++n) name = stem + "~" + std::to_string(n) + ".ndjson";
  taken.insert(name);
  return name;
}

DataSourceQuery firstPage(const DataSourceSession& session, const std::string& collection,
                          const std::optional<std::string>& pageToken) {
  switch (session.kind) {
    case DataSourceKind::document:
      return DataSourceQuery::MongoFind{collection, OrvelDocument::object({}), std::nullopt, std::nullopt};
    case DataSourceKind::vector: return DataSourceQuery::QdrantScroll{collection, std::nullopt, pageToken};
    case DataSourceKind::search: return DataSourceQuery::EsScroll{collection, OrvelDocument::null(), pageToken};
  }
  return DataSourceQuery::MongoFind{collection, OrvelDocument::object({}), std::nullopt, std::nullopt};
}

std::optional<std::int64_t> vectorLength(const OrvelDocument& item) {
  const auto* vector = item["vector"];
  if (!vector) return std::nullopt;
  if (vector->kind() == OrvelDocument::Kind::vector) return static_cast<std::int64_t>(vector->vectorValue().size());
  if (vector->kind() == OrvelDocument::Kind::array) return static_cast<std::int64_t>(vector->arrayValue().size());
  return std::nullopt;
}

// The vector settings the store reports for the collection: its distance (Cosine when it
// says none) and, for named vectors, each name's size and distance.
void readVectorSettings(const DataSourceSession& session, DataSourceBackupService::Entry& entry) {
  entry.distance = "Cosine";
  std::map<std::string, std::string> schema;
  try {
    schema = session.connection->introspector()->inferredSchema(CollectionRef{std::nullopt, entry.name}, 1);
  } catch (const std::exception&) {
    return;
  }
  if (auto found = schema.find("_vector.distance"); found != schema.end() && !found->second.empty())
    entry.distance = found->second;
  // "_vector.<name>.size" and "_vector.<name>.distance", a name possibly holding dots.
  const std::string prefix = "_vector.", sizeSuffix = ".size";
  for (const auto& [key, value] : schema) {
    if (!key.starts_with(prefix) || !key.ends_with(sizeSuffix) || key.size() <= prefix.size() + sizeSuffix.size())
      continue;
    const std::string name = key.substr(prefix.size(), key.size() - prefix.size() - sizeSuffix.size());
    auto distance = schema.find(prefix + name + ".distance");
    std::int64_t size = 0;
    try {
      size = std::stoll(value);
    } catch (const std::exception&) {
      continue;
    }
    if (size > 0 && distance != schema.end()) entry.namedVectors.push_back({name, size, distance->second});
  }
}

// Streams one collection into `out`; returns the vector size seen (vector stores).
std::optional<std::int64_t> writeCollection(const DataSourceSession& session, const std::string& collection,
                                            std::ofstream& out, const fs::path& file) {
  std::optional<std::int64_t> vectorSize;
  std::optional<std::string> pageToken;
  bool firstRound = true;
  while (firstRound || pageToken) {
    firstRound = false;
    auto stream = session.connection->query(firstPage(session, collection, pageToken));
    pageToken.reset();
    while (auto event = stream.next()) {
      if (event->kind() == DataSourceEvent::Kind::complete) {
        if (session.kind != DataSourceKind::document) pageToken = event->stats().nextPageToken;
        continue;
      }
      for (const auto& item : event->itemBatch()) {
        if (session.kind == DataSourceKind::vector && !vectorSize) vectorSize = vectorLength(item);
        JSON record = session.kind == DataSourceKind::document ? extendedJSON::encode(item) : item.toJSON();
        out << record.dump() << '\n';
      }
      if (!out) fail("Cannot write the backup file", file);
    }
  }
  return vectorSize;
}

// The collection's indexes as the server lists them, but the one every collection has on
// _id; the namespace some servers add is left out, as it names the old collection.
std::vector<OrvelDocument> readIndexes(const DataSourceSession& session, const std::string& collection) {
  std::vector<OrvelDocument> indexes;
  auto stream = session.connection->query(DataSourceQuery::MongoListIndexes{collection});
  while (auto event = stream.next()) {
    if (event->kind() != DataSourceEvent::Kind::items) continue;
    for (const auto& spec : event->itemBatch()) {
      const OrvelDocument* name = spec["name"];
      if (spec.kind() != OrvelDocument::Kind::object || (name && name->kind() == OrvelDocument::Kind::string &&
                                                         name->stringValue() == "_id_"))
        continue;
      OrvelDocument::Object kept;
      for (const auto& [key, value] : spec.objectValue())
        if (key != "ns") kept.emplace_back(key, value);
      indexes.push_back(OrvelDocument::object(std::move(kept)));
    }
  }
  return indexes;
}

// Whether a collection's settings are those of a MongoDB view (a source and a pipeline).
bool isMongoView(const std::optional<OrvelDocument>& settings) {
  const OrvelDocument* options = settings ? (*settings)["options"] : nullptr;
  return options && (*options)["viewOn"];
}

// Builds one index of a restored collection again: its key, and everything else the
// server listed for it (its name among that) as the options.
void buildIndex(const DataSourceSession& session, const std::string& collection, const OrvelDocument& spec) {
  OrvelDocument::Object options;
  for (const auto& [key, value] : spec.objectValue())
    if (key != "key") options.emplace_back(key, value);
  session.connection->write(
      DataSourceChangeSet::CreateIndex{collection, *spec["key"], OrvelDocument::object(std::move(options))});
}

JSON manifestJSON(const DataSourceBackupService::Manifest& manifest) {
  // Keys in ascending order, as the folder format has always written them.
  JSON entries = JSON::array();
  for (const auto& entry : manifest.collections) {
    JSON e = JSON::object();
    if (entry.distance) e["distance"] = *entry.distance;
    if (entry.file) e["file"] = *entry.file;
    if (!entry.indexes.empty()) {
      JSON indexes = JSON::array();
      for (const auto& spec : entry.indexes) indexes.push_back(extendedJSON::encode(spec));
      e["indexes"] = std::move(indexes);
    }
    e["name"] = entry.name;
    if (!entry.namedVectors.empty()) {
      JSON named = JSON::array();
      for (const auto& vector : entry.namedVectors)
        named.push_back({{"distance", vector.distance}, {"name", vector.name}, {"size", vector.size}});
      e["namedVectors"] = std::move(named);
    }
    // A store's own types (a validator's dates, say) go as Extended JSON, as its records do.
    if (entry.settings)
      e["settings"] = manifest.kind == "document" ? extendedJSON::encode(*entry.settings) : entry.settings->toJSON();
    if (entry.vectorSize) e["vectorSize"] = *entry.vectorSize;
    entries.push_back(std::move(e));
  }
  return JSON{{"collections", std::move(entries)},
              {"createdAt", manifest.createdAt},
              {"driver", manifest.driver},
              {"formatVersion", manifest.formatVersion},
              {"kind", manifest.kind}};
}

// The record as the store takes it back. A search hit goes back as its stored document
// under its id, not as the hit with its score.
OrvelDocument restorable(const JSON& record, DataSourceKind kind, int formatVersion) {
  if (kind == DataSourceKind::search && record.is_object()) {
    auto source = record.find("_source");
    auto id = record.find("_id");
    if (source != record.end() && source->is_object()) {
      JSON document = JSON::object();
      if (id != record.end()) document["_id"] = *id;
      for (const auto& [key, value] : source->items())
        if (key != "_id") document[key] = value;
      return OrvelDocument::fromJSON(document);
    }
  }
  if (formatVersion >= 2 && kind == DataSourceKind::document) return extendedJSON::decode(record);
  return OrvelDocument::fromJSON(record);
}

std::string describe(const std::exception& e) { return e.what(); }

void noteRefusal(DataSourceBackupService::RestoreResult& result, std::string why) {
  ++result.refused;
  if (!result.firstRefusal) result.firstRefusal = std::move(why);
}

// Inserts the records of one collection's file one at a time; a blank line is passed
// over, a line that holds no record is counted as refused.
void restoreRecords(const DataSourceSession& session, const std::string& collection, const fs::path& file,
                    int formatVersion, DataSourceBackupService::RestoreResult& result) {
  std::ifstream in(file, std::ios::binary);
  if (!in) fail("Cannot read the backup file", file);
  std::string line;
  for (std::int64_t lineNumber = 1; std::getline(in, line); ++lineNumber) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    JSON record = JSON::parse(line, nullptr, false);
    if (record.is_discarded() || !(record.is_object() || record.is_array())) {
      noteRefusal(result, "line " + std::to_string(lineNumber) + " of " + file.filename().string() +
                              " holds no JSON record");
      continue;
    }
    try {
      session.connection->write(DataSourceChangeSet::Insert{collection, restorable(record, session.kind, formatVersion)});
      ++result.documents;
    } catch (const std::exception& e) {
      noteRefusal(result, describe(e));
    }
  }
  if (in.bad()) fail("Cannot read the backup file", file);
}

}  // namespace

std::string DataSourceBackupService::fileName(const std::string& collection) {
  std::string name = collection;
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  return name + ".ndjson";
}

// The earlier backup is moved aside, not deleted, until the new one is in its place: a
// rename that fails then puts the old one back, and no moment leaves neither.
void DataSourceBackupService::putInPlace(const fs::path& staging, const fs::path& to, const Rename& rename) {
  std::error_code ec;
  std::optional<fs::path> aside;
  if (fs::exists(to, ec)) {
    aside = to.parent_path() / ("." + to.filename().string() + ".earlier-" + Uuid::random().uppercaseString());
    rename(to, *aside, ec);
    if (ec) fail("Cannot replace the earlier backup", to);
  }
  rename(staging, to, ec);
  if (ec) {
    if (aside) {
      std::error_code back;
      rename(*aside, to, back);
    }
    fail("Cannot put the backup in place", to);
  }
  if (aside) fs::remove_all(*aside, ec);  // a leftover hidden folder is never listed
}

std::int64_t DataSourceBackupService::backup(const DataSourceSession& session,
                                             const std::optional<std::vector<std::string>>& collections,
                                             const fs::path& to, const std::string& createdAt,
                                             const Progress& progress) {
  auto listed = session.connection->listCollections();
  std::vector<std::string> selected;
  for (const auto& ref : listed) {
    bool wanted = !collections || std::find(collections->begin(), collections->end(), ref.name) != collections->end();
    if (wanted && std::find(selected.begin(), selected.end(), ref.name) == selected.end()) selected.push_back(ref.name);
  }

  // Written beside the final folder under a hidden name (never listed: no manifest until
  // the end, and a dot in front), then put in place.
  fs::path staging = to.parent_path() / ("." + to.filename().string() + ".partial-" + Uuid::random().uppercaseString());
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) fail("Cannot create the backup folder", staging);
  // Private from the start: the folder and each file are the user's alone.
  const auto ownerOnly = [&](const fs::path& path, fs::perms perms) {
    fs::permissions(path, perms, fs::perm_options::replace, ec);
    if (ec) fail("Cannot make the backup private", path);
  };
  ownerOnly(staging, fs::perms::owner_all);
  try {
    Manifest manifest;
    manifest.kind = std::string(rawValue(session.kind));
    manifest.driver = session.driverDisplayName;
    manifest.createdAt = createdAt;
    manifest.formatVersion = currentFormatVersion;
    std::set<std::string> taken;
    for (std::size_t i = 0; i < selected.size(); ++i) {
      const auto& name = selected[i];
      if (progress) progress(static_cast<std::int64_t>(i), static_cast<std::int64_t>(selected.size()), name);
      Entry entry{name, std::nullopt, std::nullopt, distinctFileName(name, taken), {}, {}, std::nullopt};
      if (session.kind != DataSourceKind::vector)
        entry.settings = session.connection->collectionSettings(CollectionRef{std::nullopt, name});
      // A MongoDB view is its definition: it is made again from that, and holds no
      // documents or indexes of its own.
      const bool isView = isMongoView(entry.settings);
      fs::path file = staging / *entry.file;
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      if (!out) fail("Cannot create the backup file", file);
      ownerOnly(file, fs::perms::owner_read | fs::perms::owner_write);
      if (!isView) entry.vectorSize = writeCollection(session, name, out, file);
      out.close();
      if (!out) fail("Cannot write the backup file", file);
      if (session.kind == DataSourceKind::vector) readVectorSettings(session, entry);
      if (session.kind == DataSourceKind::document && !isView) entry.indexes = readIndexes(session, name);
      manifest.collections.push_back(std::move(entry));
    }
    fs::path manifestFile = staging / "manifest.json";
    std::ofstream out(manifestFile, std::ios::binary | std::ios::trunc);
    if (!out) fail("Cannot write the backup's manifest", manifestFile);
    ownerOnly(manifestFile, fs::perms::owner_read | fs::perms::owner_write);
    out << manifestJSON(manifest).dump(2) << '\n';
    out.close();
    if (!out) fail("Cannot write the backup's manifest", manifestFile);
    putInPlace(staging, to);
    return static_cast<std::int64_t>(manifest.collections.size());
  } catch (...) {
    fs::remove_all(staging, ec);
    throw;
  }
}

DataSourceBackupService::Manifest DataSourceBackupService::readManifest(const fs::path& folder) {
  fs::path path = folder / "manifest.json";
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("Cannot read the backup's manifest", path);
  JSON json;
  try {
    json = JSON::parse(in);
  } catch (const std::exception&) {
    throw DataSourceError::queryFailed("The backup's manifest.json is not valid JSON");
  }
  auto text = [&](const char* key) {
    auto found = json.find(key);
    if (found == json.end() || !found->is_string())
      throw DataSourceError::queryFailed(std::string("The backup's manifest.json has no text \"") + key + "\"");
    return found->get<std::string>();
  };
  if (!json.is_object()) throw DataSourceError::queryFailed("The backup's manifest.json is not an object");
  Manifest manifest;
  manifest.kind = text("kind");
  manifest.driver = text("driver");
  manifest.createdAt = text("createdAt");
  if (auto version = json.find("formatVersion"); version != json.end() && version->is_number_integer())
    manifest.formatVersion = version->get<int>();
  auto collections = json.find("collections");
  if (collections == json.end() || !collections->is_array())
    throw DataSourceError::queryFailed("The backup's manifest.json has no list \"collections\"");
  for (const auto& e : *collections) {
    auto name = e.is_object() ? e.find("name") : e.end();
    if (!e.is_object() || name == e.end() || !name->is_string())
      throw DataSourceError::queryFailed("A collection of the backup's manifest.json has no name");
    Entry entry{name->get<std::string>(), std::nullopt, std::nullopt, std::nullopt, {}, {}, std::nullopt};
    if (auto size = e.find("vectorSize"); size != e.end() && size->is_number_integer())
      entry.vectorSize = size->get<std::int64_t>();
    if (auto distance = e.find("distance"); distance != e.end() && distance->is_string())
      entry.distance = distance->get<std::string>();
    if (auto named = e.find("namedVectors"); named != e.end() && named->is_array())
      for (const auto& vector : *named) {
        auto vectorName = vector.is_object() ? vector.find("name") : vector.end();
        auto size = vector.is_object() ? vector.find("size") : vector.end();
        if (vectorName == vector.end() || !vectorName->is_string() || size == vector.end() ||
            !size->is_number_integer())
          throw DataSourceError::queryFailed("A named vector of the backup's manifest.json has no name or size");
        auto distance = vector.find("distance");
        entry.namedVectors.push_back({vectorName->get<std::string>(), size->get<std::int64_t>(),
                                      distance != vector.end() && distance->is_string() ? distance->get<std::string>()
                                                                                        : "Cosine"});
      }
    if (auto indexes = e.find("indexes"); indexes != e.end() && indexes->is_array())
      for (const auto& spec : *indexes) {
        OrvelDocument index = extendedJSON::decode(spec);
        const OrvelDocument* key = index["key"];
        const OrvelDocument* indexName = index["name"];
        if (!key || key->kind() != OrvelDocument::Kind::object || !indexName ||
            indexName->kind() != OrvelDocument::Kind::string)
          throw DataSourceError::queryFailed("An index of the backup's manifest.json has no key or name");
        entry.indexes.push_back(std::move(index));
      }
    if (auto settings = e.find("settings"); settings != e.end() && settings->is_object())
      entry.settings = manifest.kind == "document" ? extendedJSON::decode(*settings) : OrvelDocument::fromJSON(*settings);
    if (auto file = e.find("file"); file != e.end() && file->is_string()) {
      // A recorded file name stays inside the folder.
      fs::path recorded(file->get<std::string>());
      if (recorded.has_parent_path() || recorded == "." || recorded == "..")
        throw DataSourceError::queryFailed("The backup's manifest.json names a file outside the backup");
      entry.file = recorded.string();
    }
    manifest.collections.push_back(std::move(entry));
  }
  return manifest;
}

DataSourceBackupService::RestoreResult DataSourceBackupService::restore(const DataSourceSession& session,
                                                                        const fs::path& from,
                                                                        const Progress& progress) {
  auto manifest = readManifest(from);
  RestoreResult result;
  // A collection that is there already refuses to be created, and that is no failure.
  std::set<std::string> existing;
  try {
    for (const auto& ref : session.connection->listCollections()) existing.insert(ref.name);
  } catch (const std::exception&) {
  }
  auto total = static_cast<std::int64_t>(manifest.collections.size());
  for (std::int64_t i = 0; i < total; ++i) {
    const auto& entry = manifest.collections[static_cast<std::size_t>(i)];
    if (progress) progress(i, total, entry.name);
    ++result.collections;
    OrvelDocument options = OrvelDocument::object({});
    if (session.kind == DataSourceKind::vector && !entry.namedVectors.empty()) {
      OrvelDocument::Object vectors;
      for (const auto& vector : entry.namedVectors)
        vectors.emplace_back(vector.name, OrvelDocument::object({{"size", OrvelDocument::fromInt(vector.size)},
                                                                 {"distance", OrvelDocument::string(vector.distance)}}));
      options = OrvelDocument::object({{"vectors", OrvelDocument::object(std::move(vectors))}});
    } else if (session.kind != DataSourceKind::vector && entry.settings) {
      options = *entry.settings;
    } else if (session.kind == DataSourceKind::vector && entry.vectorSize) {
      options = OrvelDocument::object({{"vectorSize", OrvelDocument::fromInt(*entry.vectorSize)},
                                       {"distance", OrvelDocument::string(entry.distance.value_or("Cosine"))}});
    }
    try {
      session.connection->createCollection(CollectionRef{std::nullopt, entry.name}, options);
    } catch (const std::exception& e) {
      // Its records still go in (a store may make the collection as they come), but one
      // that was not there is not what the backup held: a validator, a mapping is missing.
      if (!existing.contains(entry.name))
        noteRefusal(result, "collection \"" + entry.name + "\" could not be created as it was: " + describe(e));
    }
    fs::path file = from / entry.file.value_or(fileName(entry.name));
    auto documentsBefore = result.documents;
    auto refusedBefore = result.refused;
    if (fs::exists(file)) restoreRecords(session, entry.name, file, manifest.formatVersion, result);
    result.perCollection.push_back({entry.name, result.documents - documentsBefore, result.refused - refusedBefore});
    // Built once the records are in, as a server builds an index over the rows it holds.
    for (const auto& spec : entry.indexes) {
      try {
        buildIndex(session, entry.name, spec);
        ++result.indexes;
      } catch (const std::exception& e) {
        noteRefusal(result, "index \"" + spec["name"]->stringValue() + "\" of \"" + entry.name + "\": " + describe(e));
      }
    }
  }
  return result;
}

}  // namespace orvel
