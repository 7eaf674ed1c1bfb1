/*
 * Maps three kinds of pending assistant records to store columns and back: interactions awaiting
 * an answer, report drafts and messages without a full answer. columns() and fromRow() of a type
 * have to agree on every column name and value type. The mapping passes values on as they are:
 * states, JSON texts and expiry times are not checked here, so their rules belong to the code that
 * uses the records.
 */
#include "OrvelStore/PendingAIRecords.h"

namespace orvel {

StoreColumns AIPendingInteractionRecord::columns() const {
  return {
      {"id", storedValue(id)},
      {"threadID", storedValue(threadID)},
      {"kind", storedValue(kind)},
      {"argsJSON", storedValue(argsJSON)},
      {"resumeToken", storedValue(resumeToken)},
      {"origin", storedValue(origin)},
      {"originThreadID", storedValue(originThreadID)},
      {"originPath", storedValue(originPath)},
      {"parentThreadID", storedValue(parentThreadID)},
      {"expiresAtUnix", storedValue(expiresAtUnix)},
      {"registryVersion", storedValue(registryVersion)},
      {"toolVersion", storedValue(toolVersion)},
      {"schemaVersion", storedValue(schemaVersion)},
      {"allowedActionsJSON", storedValue(allowedActionsJSON)},
      {"state", storedValue(state)},
      {"selectedAction", storedValue(selectedAction)},
      {"responseText", storedValue(responseText)},
      {"clientRequestID", storedValue(clientRequestID)},
      {"requestDigest", storedValue(requestDigest)},
      {"createdAt", storedValue(createdAt)},
  };
}

AIPendingInteractionRecord AIPendingInteractionRecord::fromRow(const StoreRow& row) {
  AIPendingInteractionRecord r;
  // This id is plain text, while the id of AIPendingMessageRecord is a Uuid; the two are not
  // interchangeable as keys.
  r.id = row.get<std::string>("id");
  r.threadID = row.get<Uuid>("threadID");
  r.kind = row.get<std::string>("kind");
  r.argsJSON = row.get<std::string>("argsJSON");
  r.resumeToken = row.get<std::string>("resumeToken");
  r.origin = row.get<std::string>("origin");
  // The origin and parent thread ids are read as text, unlike threadID above, so a value that is
  // no UUID still loads.
  r.originThreadID = row.get<std::string>("originThreadID");
  r.originPath = row.get<std::string>("originPath");
  r.parentThreadID = row.get<std::string>("parentThreadID");
  // A whole number, not a StoreDate like createdAt, because expiry is compared directly with a
  // Unix time: a row holding 1000 is expired at 1000 but not at 999.
  r.expiresAtUnix = row.get<std::int64_t>("expiresAtUnix");
  r.registryVersion = row.get<std::string>("registryVersion");
  r.toolVersion = row.get<std::string>("toolVersion");
  r.schemaVersion = row.get<std::string>("schemaVersion");
  r.allowedActionsJSON = row.get<std::string>("allowedActionsJSON");
  r.state = row.get<std::string>("state");
  // These four answer columns are optional because an interaction has no answer at first. Going
  // back to "pending" keeps them, so a filled column does not prove that the row is being
  // resolved; `state` has to be consulted.
  r.selectedAction = row.get<std::optional<std::string>>("selectedAction");
  r.responseText = row.get<std::optional<std::string>>("responseText");
  r.clientRequestID = row.get<std::optional<std::string>>("clientRequestID");
  r.requestDigest = row.get<std::optional<std::string>>("requestDigest");
  r.createdAt = row.get<StoreDate>("createdAt");
  return r;
}

StoreColumns AIPendingReportDraftRecord::columns() const {
  return {
      {"threadID", storedValue(threadID)},
      {"text", storedValue(text)},
      {"attachContext", storedValue(attachContext)},
      {"createdAt", storedValue(createdAt)},
  };
}

// A draft carries no id of its own: it is looked up and deleted by its threadID.
AIPendingReportDraftRecord AIPendingReportDraftRecord::fromRow(const StoreRow& row) {
  AIPendingReportDraftRecord r;
  r.threadID = row.get<Uuid>("threadID");
  r.text = row.get<std::string>("text");
  r.attachContext = row.get<bool>("attachContext");
  r.createdAt = row.get<StoreDate>("createdAt");
  return r;
}

StoreColumns AIPendingMessageRecord::columns() const {
  return {
      {"id", storedValue(id)},
      {"threadID", storedValue(threadID)},
      {"position", storedValue(position)},
      {"text", storedValue(text)},
      {"state", storedValue(state)},
      {"problem", storedValue(problem)},
      {"partialAnswer", storedValue(partialAnswer)},
      {"createdAt", storedValue(createdAt)},
  };
}

AIPendingMessageRecord AIPendingMessageRecord::fromRow(const StoreRow& row) {
  AIPendingMessageRecord r;
  r.id = row.get<Uuid>("id");
  r.threadID = row.get<Uuid>("threadID");
  // Holds the message's place in its thread's list, which is saved as a whole, so positions have
  // meaning only among the messages of one thread.
  r.position = row.get<std::int64_t>("position");
  r.text = row.get<std::string>("text");
  r.state = row.get<std::string>("state");
  // Both this and the partial answer may be absent, and an absent value stays distinct from an
  // empty text in the record.
  r.problem = row.get<std::optional<std::string>>("problem");
  r.partialAnswer = row.get<std::optional<std::string>>("partialAnswer");
  r.createdAt = row.get<StoreDate>("createdAt");
  return r;
}

}  // namespace orvel
