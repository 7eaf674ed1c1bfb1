#pragma once
// Backups of document, vector and search stores: a folder holding "manifest.json" and one
// file of JSON records (one per line) per collection. The folder is written under a
// temporary name beside its final one and renamed once complete, so a failed backup
// never leaves a manifest beside files of another run. MongoDB documents are written as
// Extended JSON (format version 2) so that ids, dates, binaries and doubles keep their
// types; folders of format 1 (plain JSON, no version in the manifest) still restore.
// A MongoDB collection's indexes other than the one on _id are kept in its manifest entry
// as the server lists them, and built again once its records are back. What a collection
// is created with (a MongoDB validator or cap, a view's definition, a search index's field
// mappings and analyzers) is kept too, and it is made with that before its records go in; a view's
// records are not written, as it holds none of its own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/DataSourceSession.h"

namespace orvel {

class DataSourceBackupService {
 public:
  DataSourceBackupService() = delete;

  static constexpr int currentFormatVersion = 2;

  // One named vector of a vector store's collection.
  struct NamedVector {
    std::string name;
    std::int64_t size = 0;
    std::string distance;
    bool operator==(const NamedVector&) const = default;
  };
  struct Entry {
    std::string name;
    std::optional<std::int64_t> vectorSize;  // vector stores only
    std::optional<std::string> distance;     // vector stores only
    // The collection's file in the folder; older folders have none and use the name rule.
    std::optional<std::string> file;
    // Vector stores whose points carry several vectors by name: each one's settings, by
    // name (the collection is then restored with these, not with vectorSize).
    std::vector<NamedVector> namedVectors;
    // Document stores: the collection's indexes as the server lists them ("key", "name"
    // and the options), the one on _id left out.
    std::vector<OrvelDocument> indexes;
    // Document and search stores: what the collection is created with again (a MongoDB
    // collection's creation options, a search index's mappings and analyzers), as the
    // connection's collectionSettings gives it.
    std::optional<OrvelDocument> settings;
    bool operator==(const Entry&) const = default;
  };
  struct Manifest {
    std::string kind;    // "document", "vector" or "search"
    std::string driver;  // the driver's display name
    std::string createdAt;
    std::vector<Entry> collections;
    int formatVersion = 1;
  };
  // What one collection of the manifest took in.
  struct CollectionRestore {
    std::string name;
    std::int64_t documents = 0;  // records the store accepted
    std::int64_t refused = 0;    // records the store refused, and lines that hold no record
    bool operator==(const CollectionRestore&) const = default;
  };
  struct RestoreResult {
    std::int64_t collections = 0;  // manifest entries gone through
    std::vector<CollectionRestore> perCollection;  // one per manifest entry, in its order
    std::int64_t documents = 0;    // records the store accepted
    std::int64_t indexes = 0;      // indexes built again
    // Records and indexes the store refused, and lines of a collection's file that hold
    // no record.
    std::int64_t refused = 0;
    std::optional<std::string> firstRefusal;  // what went wrong first, in the store's words where it gave them
    bool operator==(const RestoreResult&) const = default;
  };
  // (done, total, collection name) before each collection; called from the working thread.
  using Progress = std::function<void(std::int64_t, std::int64_t, const std::string&)>;

  // Backs up the named collections (all without a list) into the folder `to`, replacing
  // a backup of that name once the new one is complete. Returns the collections written.
  // Throws the first failure (listing, query, file); the old backup is then left as it was.
  static std::int64_t backup(const DataSourceSession& session, const std::optional<std::vector<std::string>>& collections,
                             const std::filesystem::path& to, const std::string& createdAt,
                             const Progress& progress = {});
  // Creates each collection (a refusal of one that exists already is passed over; of one
  // that does not, counted as refused), inserts its records one at a time and then builds
  // its indexes. Throws when the manifest cannot be read.
  static RestoreResult restore(const DataSourceSession& session, const std::filesystem::path& from,
                               const Progress& progress = {});

  static Manifest readManifest(const std::filesystem::path& folder);

  using Rename = std::function<void(const std::filesystem::path&, const std::filesystem::path&, std::error_code&)>;
  // Replaces the folder `to` (when there is one) by `staging`: the old one is moved aside
  // under a hidden name, the new one renamed in, and only then the old one deleted; when
  // the new one cannot be renamed in, the old one is put back and this throws.
  static void putInPlace(const std::filesystem::path& staging, const std::filesystem::path& to,
                         const Rename& rename = [](const std::filesystem::path& from, const std::filesystem::path& into,
                                                   std::error_code& ec) { std::filesystem::rename(from, into, ec); });
  // The collection name with "/" and "\" replaced by "_", and ".ndjson".
  static std::string fileName(const std::string& collection);
};

}  // namespace orvel
