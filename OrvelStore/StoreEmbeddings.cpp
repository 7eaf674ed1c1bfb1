// The two vec0 tables: message and schema object vectors under text keys, and their
// nearest-neighbour searches within one thread or profile.
#include <sqlite3.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <unordered_set>

#include "OrvelStore/OrvelStore.h"

namespace orvel {

namespace {

// 32-bit floats in order, each little-endian: the blob form of a vec0 FLOAT vector.
DatabaseValue vectorBlob(const std::vector<float>& vector) {
  // Shifting the bits out makes the bytes independent of the machine's own order: 1.0f has the
  // bits 0x3F800000 and is stored as 00 00 80 3F. Each value takes four bytes.
  StoreBlob blob;
  blob.bytes.reserve(vector.size() * 4);
  for (float f : vector) {
    auto bits = std::bit_cast<std::uint32_t>(f);
    for (int shift = 0; shift < 32; shift += 8) blob.bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
  }
  return blob;
}

// Called before the write is queued, so a vector of the wrong length costs no transaction. It
// throws the same error type as a failure in SQLite itself.
void requireDimension(const std::vector<float>& vector, std::size_t dimension, const char* what) {
  if (vector.size() != dimension)
    throw StoreError::sqlite(SQLITE_MISMATCH,
                             std::string(what) + " embedding must contain " + std::to_string(dimension) + " values");
}

// The part of `key` after `prefix`, when the key begins with it (case-sensitive).
std::optional<std::string_view> keyRest(std::string_view key, std::string_view prefix) {
  // The exact check behind the LIKE queries: LIKE ignores ASCII case by default, so it may also
  // return a key whose prefix differs in case.
  if (!key.starts_with(prefix)) return std::nullopt;
  return key.substr(prefix.size());
}

// A whole decimal integer, or none ("" and "7a" are none).
std::optional<std::int64_t> parseSeq(std::string_view text) {
  // "42" gives 42 and "-3" gives -3, while "+3", " 3" and a number too large for 64 bits give
  // none. The end pointer must reach the end of the text, which is what rules out "7a".
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// vec0 0.1.9 refuses INSERT OR REPLACE on a key it holds: replace by delete and insert,
// inside the caller's write transaction.
void replaceVector(StoreDatabase& db, std::string_view table, std::string_view keyColumn, const std::string& key,
                   const std::vector<float>& vector) {
  // Table and column names cannot be bound, so they are quoted into the text; key and vector are
  // bound. For a new key the delete matches nothing. Outside a transaction, a failed insert would
  // leave the key with no vector at all.
  auto quotedTable = quoteStoreIdentifier(table), quotedKey = quoteStoreIdentifier(keyColumn);
  db.execute("DELETE FROM " + quotedTable + " WHERE " + quotedKey + " = ?", {storedValue(key)});
  db.execute("INSERT INTO " + quotedTable + "(" + quotedKey + ", embedding) VALUES (?, ?)",
             {storedValue(key), vectorBlob(vector)});
}

// `sql` must select the key as its first column and hold one placeholder, for the LIKE pattern.
// The result may hold keys that differ from the prefix in case, so callers pass each one through
// keyRest().
std::vector<std::string> keysWithPrefix(StoreDatabase& db, const std::string& sql, const std::string& prefix) {
  std::vector<std::string> keys;
  for (const auto& row : db.query(sql, {storedValue(prefix + "%")})) keys.push_back(decodeStored<std::string>(row.at(0), "key"));
  return keys;
}

}  // namespace

// Every key of an owner starts with this text, for writing as well as for searching. The upper
// case matters because keyRest() compares exactly: a prefix in lower case would match no stored
// key. A change here would cut off the vectors already stored.
std::string OrvelStore::embeddingKeyPrefix(const Uuid& owner) { return owner.uppercaseString() + "#"; }

// The number is written as plain decimal digits, the form parseSeq() reads back: seq 7 gives the
// owner's prefix followed by 7.
std::string OrvelStore::aiMessageEmbeddingKey(const Uuid& threadID, std::int64_t seq) {
  return embeddingKeyPrefix(threadID) + std::to_string(seq);
}

// The name may itself contain '#': readers cut off the known prefix and do not search for the
// separator, so "a#b" comes back whole.
std::string OrvelStore::schemaObjectEmbeddingKey(const Uuid& profileID, const std::string& name) {
  return embeddingKeyPrefix(profileID) + name;
}

// Throws on a wrong vector length and does not look whether the message exists;
// saveAIMessageEmbeddingIfMessageExists() does, and answers with false in both cases.
void OrvelStore::saveAIMessageEmbedding(const Uuid& threadID, std::int64_t seq, const std::vector<float>& vector) {
  requireDimension(vector, aiMessageEmbeddingDimension, "AI message");
  dbQueue_->write([&](StoreDatabase& db) {
    replaceVector(db, "ai_message_embedding", "messageKey", aiMessageEmbeddingKey(threadID, seq), vector);
  });
}

bool OrvelStore::saveAIMessageEmbeddingIfMessageExists(const Uuid& threadID, std::int64_t seq,
                                                       const std::vector<float>& vector) {
  if (vector.size() != aiMessageEmbeddingDimension) return false;
  // The check and the insert share one write, so no other write through this queue can delete the
  // message between them and leave a vector without its message.
  return dbQueue_->write([&](StoreDatabase& db) {
    auto count = db.query("SELECT COUNT(*) FROM ai_message WHERE threadID = ? AND seq = ?",
                          {storedValue(threadID), storedValue(seq)});
    if (decodeStored<std::int64_t>(count.at(0).at(0), "count") == 0) return false;
    replaceVector(db, "ai_message_embedding", "messageKey", aiMessageEmbeddingKey(threadID, seq), vector);
    return true;
  });
}

// Compares the thread's active branch with the stored keys and keeps the branch's order.
// `beforeSeq` is exclusive: with 5, message 4 may be returned and message 5 may not. Messages
// outside the active branch are not reported, even when they have no vector.
std::vector<AIMessageRecord> OrvelStore::aiMessagesMissingEmbeddings(const Uuid& threadID,
                                                                     const std::optional<std::int64_t>& beforeSeq) {
  return dbQueue_->read([&](StoreDatabase& db) {
    auto branch = readActiveBranch(db, threadID);
    auto prefix = embeddingKeyPrefix(threadID);
    // Filled from the keys, so one query serves the whole branch instead of one for each message.
    // A key whose rest is not a whole number is passed over.
    std::unordered_set<std::int64_t> embedded;
    for (const auto& key : keysWithPrefix(db, "SELECT messageKey FROM ai_message_embedding WHERE messageKey LIKE ?", prefix))
      if (auto rest = keyRest(key, prefix))
        if (auto seq = parseSeq(*rest)) embedded.insert(*seq);
    std::vector<AIMessageRecord> missing;
    for (auto& message : branch)
      if (!embedded.contains(message.seq) && (!beforeSeq || message.seq < *beforeSeq)) missing.push_back(std::move(message));
    return missing;
  });
}

std::vector<NearestAIMessage> OrvelStore::nearestAIMessages(const Uuid& threadID, const std::vector<float>& query,
                                                            int limit, const std::optional<std::int64_t>& beforeSeq) {
  // A search with a wrong vector length finds nothing, where a save throws. The limit must be
  // positive because the loop compares sizes after adding a row: with 0 it would not stop before
  // the last row.
  if (query.size() != aiMessageEmbeddingDimension || limit <= 0) return {};
  return dbQueue_->read([&](StoreDatabase& db) {
    auto prefix = embeddingKeyPrefix(threadID);
    std::vector<NearestAIMessage> nearest;
    // The thread's own vectors only, so that other threads never crowd them out.
    for (const auto& row : db.query("SELECT messageKey, vec_distance_l2(embedding, ?) AS distance FROM "
                                    "ai_message_embedding WHERE messageKey LIKE ? ORDER BY distance",
                                    {vectorBlob(query), storedValue(prefix + "%")})) {
      // Held in a local variable because `rest` is a view into it.
      auto key = row.get<std::string>("messageKey");
      auto rest = keyRest(key, prefix);
      if (!rest) continue;
      auto seq = parseSeq(*rest);
      if (!seq || (beforeSeq && *seq >= *beforeSeq)) continue;
      nearest.push_back({*seq, row.get<double>("distance")});
      // The cut is made here and not by LIMIT, since rows may still be dropped above. With limit
      // 2, beforeSeq 8 and the seqs 9, 3, 7, 1 by distance, the result is 3 and 7; LIMIT 2 in the
      // query would have left just 3. The price is that the query measures and loads all vectors
      // of the thread.
      if (nearest.size() == static_cast<std::size_t>(limit)) break;
    }
    return nearest;
  });
}

// Replaces the vector stored for this profile and name, if there is one. Names are compared
// exactly, so "Users" and "users" are two objects.
void OrvelStore::saveSchemaObjectEmbedding(const Uuid& profileID, const std::string& name,
                                           const std::vector<float>& vector) {
  requireDimension(vector, schemaObjectEmbeddingDimension, "Schema object");
  dbQueue_->write([&](StoreDatabase& db) {
    replaceVector(db, "schema_object_embedding", "objectKey", schemaObjectEmbeddingKey(profileID, name), vector);
  });
}

std::vector<std::string> OrvelStore::schemaObjectNamesMissingEmbeddings(const Uuid& profileID,
                                                                        const std::vector<std::string>& candidateNames) {
  // The database is used just to collect the embedded names; the comparison with the candidates
  // runs after the read has ended and does not hold up the queue.
  auto embedded = dbQueue_->read([&](StoreDatabase& db) {
    auto prefix = embeddingKeyPrefix(profileID);
    std::unordered_set<std::string> names;
    for (const auto& key :
         keysWithPrefix(db, "SELECT objectKey FROM schema_object_embedding WHERE objectKey LIKE ?", prefix))
      if (auto rest = keyRest(key, prefix)) names.emplace(*rest);
    return names;
  });
  // Keeps the order of the candidates, and their duplicates: a missing name given twice is
  // returned twice.
  std::vector<std::string> missing;
  for (const auto& name : candidateNames)
    if (!embedded.contains(name)) missing.push_back(name);
  return missing;
}

std::vector<NearestSchemaObject> OrvelStore::nearestSchemaObjects(const Uuid& profileID, const std::vector<float>& query,
                                                                  int limit) {
  // As in nearestAIMessages(), a limit of 0 has to be caught here, because the loop's size test
  // would not match it.
  if (query.size() != schemaObjectEmbeddingDimension || limit <= 0) return {};
  return dbQueue_->read([&](StoreDatabase& db) {
    auto prefix = embeddingKeyPrefix(profileID);
    std::vector<NearestSchemaObject> nearest;
    // The profile's own vectors only, so that other profiles never crowd them out.
    for (const auto& row : db.query("SELECT objectKey, vec_distance_l2(embedding, ?) AS distance FROM "
                                    "schema_object_embedding WHERE objectKey LIKE ? ORDER BY distance",
                                    {vectorBlob(query), storedValue(prefix + "%")})) {
      auto key = row.get<std::string>("objectKey");
      auto rest = keyRest(key, prefix);
      if (!rest) continue;
      // The name is copied out, as `key` ends with this pass of the loop. Rows arrive by rising
      // distance, so the result is nearest first.
      nearest.push_back({std::string(*rest), row.get<double>("distance")});
      if (nearest.size() == static_cast<std::size_t>(limit)) break;
    }
    return nearest;
  });
}

}  // namespace orvel
