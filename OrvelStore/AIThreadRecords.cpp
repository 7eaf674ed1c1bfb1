/*
 * Maps conversation threads and their messages to store columns and back. In each record columns()
 * and fromRow() mirror one another, so a field added to one must be added to the other under the
 * same column name. Fields that may be missing are read as optionals, which keeps an absent value
 * apart from an empty text or a zero. Links between records travel as bare ids and are not looked
 * up here.
 */
#include "OrvelStore/AIThreadRecords.h"

namespace orvel {

StoreColumns AIThreadRecord::columns() const {
  return {
      {"id", storedValue(id)},
      {"dialect", storedValue(dialect)},
      {"connectionKey", storedValue(connectionKey)},
      {"title", storedValue(title)},
      {"summary", storedValue(summary)},
      {"summaryThroughSeq", storedValue(summaryThroughSeq)},
      {"activeLeafMessageID", storedValue(activeLeafMessageID)},
      {"createdAt", storedValue(createdAt)},
      {"updatedAt", storedValue(updatedAt)},
  };
}

AIThreadRecord AIThreadRecord::fromRow(const StoreRow& row) {
  AIThreadRecord t;
  t.id = row.get<Uuid>("id");
  t.dialect = row.get<std::string>("dialect");
  t.connectionKey = row.get<std::optional<std::string>>("connectionKey");
  t.title = row.get<std::optional<std::string>>("title");
  t.summary = row.get<std::optional<std::string>>("summary");
  // NULL stays empty instead of turning into 0, which is also the default of a message's seq.
  t.summaryThroughSeq = row.get<std::optional<std::int64_t>>("summaryThroughSeq");
  t.activeLeafMessageID = row.get<std::optional<Uuid>>("activeLeafMessageID");
  t.createdAt = row.get<StoreDate>("createdAt");
  t.updatedAt = row.get<StoreDate>("updatedAt");
  return t;
}

StoreColumns AIMessageRecord::columns() const {
  return {
      {"id", storedValue(id)},
      {"threadID", storedValue(threadID)},
      {"seq", storedValue(seq)},
      {"role", storedValue(role)},
      {"content", storedValue(content)},
      {"toolCalls", storedValue(toolCalls)},
      {"toolCallID", storedValue(toolCallID)},
      {"createdAt", storedValue(createdAt)},
      {"artifactsJSON", storedValue(artifactsJSON)},
      {"parentID", storedValue(parentID)},
  };
}

AIMessageRecord AIMessageRecord::fromRow(const StoreRow& row) {
  AIMessageRecord m;
  m.id = row.get<Uuid>("id");
  m.threadID = row.get<Uuid>("threadID");
  m.seq = row.get<std::int64_t>("seq");
  m.role = row.get<std::string>("role");
  m.content = row.get<std::string>("content");
  // Kept verbatim because isMarked() compares the whole text with interactionMarker; trimming or
  // re-encoding it could lose the mark.
  m.toolCalls = row.get<std::optional<std::string>>("toolCalls");
  m.toolCallID = row.get<std::optional<std::string>>("toolCallID");
  m.createdAt = row.get<StoreDate>("createdAt");
  m.artifactsJSON = row.get<std::optional<std::string>>("artifactsJSON");
  // NULL is valid here and makes the message a root, whereas threadID has to be present.
  m.parentID = row.get<std::optional<Uuid>>("parentID");
  return m;
}

}  // namespace orvel
