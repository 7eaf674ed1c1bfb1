/*
 * Maps editor sessions and saved queries to store columns and back. In both records columns() and
 * fromRow form a pair that shares column names and value types, so a change to one needs the same
 * change in the other. Nothing is checked or filled in on the way, and updatedAt is written just
 * as the caller set it.
 */
#include "OrvelStore/EditorRecords.h"

namespace orvel {

StoreColumns EditorSessionRecord::columns() const {
  return {
      {"id", storedValue(id)},
      {"profileID", storedValue(profileID)},
      {"title", storedValue(title)},
      {"text", storedValue(text)},
      {"updatedAt", storedValue(updatedAt)},
      {"savedQueryID", storedValue(savedQueryID)},
      {"artifactID", storedValue(artifactID)},
      {"position", storedValue(position)},
  };
}

// The three links to a profile, a saved query and an artifact are read as optionals, so a session
// without them loads with none.
EditorSessionRecord EditorSessionRecord::fromRow(const StoreRow& row) {
  EditorSessionRecord r;
  r.id = row.get<Uuid>("id");
  r.profileID = row.get<std::optional<Uuid>>("profileID");
  r.title = row.get<std::string>("title");
  r.text = row.get<std::string>("text");
  r.updatedAt = row.get<StoreDate>("updatedAt");
  r.savedQueryID = row.get<std::optional<Uuid>>("savedQueryID");
  r.artifactID = row.get<std::optional<Uuid>>("artifactID");
  r.position = row.get<std::int64_t>("position");
  return r;
}

StoreColumns SavedQuery::columns() const {
  return {
      {"id", storedValue(id)},
      {"profileID", storedValue(profileID)},
      {"name", storedValue(name)},
      {"sql", storedValue(sql)},
      {"folder", storedValue(folder)},
      {"createdAt", storedValue(createdAt)},
      {"updatedAt", storedValue(updatedAt)},
  };
}

// An absent profileID has to stay none, because that is what marks a global query.
SavedQuery SavedQuery::fromRow(const StoreRow& row) {
  SavedQuery q;
  q.id = row.get<Uuid>("id");
  q.profileID = row.get<std::optional<Uuid>>("profileID");
  q.name = row.get<std::string>("name");
  q.sql = row.get<std::string>("sql");
  q.folder = row.get<std::optional<std::string>>("folder");
  q.createdAt = row.get<StoreDate>("createdAt");
  q.updatedAt = row.get<StoreDate>("updatedAt");
  return q;
}

}  // namespace orvel
