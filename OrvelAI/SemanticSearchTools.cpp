/*
 * Answers two search tools by embedding the query text and asking the store for the nearest stored
 * vectors. Each search first has its indexer fill in embeddings that are missing, then embeds the
 * query, then keeps only hits that belong to the current candidates or visible messages. The lease
 * is tested again after each of these slower steps, since it may be withdrawn meanwhile. A missing
 * store, transport or scope and a failed lookup give an empty match list, while a wrong tool name
 * or an absent query is a failure.
 */
#include "OrvelAI/SemanticSearchTools.h"

#include <algorithm>
#include <map>
#include <set>

#include "OrvelAI/EmbeddingBatches.h"
#include "OrvelAI/ToolJSON.h"

namespace orvel {

using json = nlohmann::json;

namespace {

// The number of hits asked of the store. Filtering comes afterwards, so an answer may hold fewer.
constexpr int kMatches = 8;
// The two adjacent literals join into `{"matches":[]}`.
const char* const kNoMatches = R"({"matches":[])" "}";

// A null lease means the call came through the overload without one and counts as holding. The
// overloads that take a lease refuse null before `search` is reached.
bool leaseHolds(const std::shared_ptr<AIExecutionLease>& lease) { return !lease || lease->isValid(); }

}  // namespace

// Zero or a negative limit becomes 1, so the batches can still make progress.
SchemaEmbeddingIndexer::SchemaEmbeddingIndexer(std::shared_ptr<OrvelStore> store, std::shared_ptr<AITransport> transport,
                                               int maxConcurrentRequests)
    : store_(std::move(store)), transport_(std::move(transport)), maxConcurrentRequests_(std::max(1, maxConcurrentRequests)) {}

// Best effort: a store failure ends it or skips one name without telling the caller, and the
// search goes on with the embeddings already saved.
void SchemaEmbeddingIndexer::backfill(const Uuid& profileID, const std::vector<std::string>& candidateNames) const {
  if (!store_ || !transport_) return;
  std::vector<std::string> missing;
  try {
    // Only names without a stored embedding come back, so a repeated call costs requests just for
    // new or previously skipped names.
    missing = store_->schemaObjectNamesMissingEmbeddings(profileID, candidateNames);
  } catch (const std::exception&) {
    return;
  }
  // The callback captures local variables by reference, so `runInBatches` must not return while a
  // callback is still running. It only reads `missing`, and each index handles its own name.
  runInBatches(missing.size(), maxConcurrentRequests_, [&](std::size_t i) {
    auto vector = transport_->embed(missing[i]);
    // A vector of another length, an empty one included, is not saved; the name stays missing and
    // is tried again next time.
    if (vector.size() != OrvelStore::schemaObjectEmbeddingDimension) return;
    try {
      store_->saveSchemaObjectEmbedding(profileID, missing[i], vector);
    } catch (const std::exception&) {
      // Tried again on the next backfill.
    }
  });
}

// The store and transport are copied, not moved, because the indexer needs them as well.
SchemaSearchToolExecutor::SchemaSearchToolExecutor(std::shared_ptr<OrvelStore> store,
                                                   std::shared_ptr<AITransport> transport,
                                                   std::function<std::optional<Uuid>()> profileID,
                                                   std::function<std::vector<std::string>()> candidateNames)
    : store_(store), transport_(transport), indexer_(store, transport, 4), profileID_(std::move(profileID)),
      candidateNames_(std::move(candidateNames)) {}

std::vector<AIToolSpec> SchemaSearchToolExecutor::toolSpecs() const {
  return {{"search_schema",
           "Semantically search this connection's tables/collections by meaning rather than literal name, e.g. "
           "\"payment\" can surface `invoice`/`billing`. Use when the user describes what data they want "
           "conceptually instead of naming an exact object.",
           R"({"type":"object","properties":{"query":{"type":"string","description":"What kind of data to look for, in plain language."}},"required":["query"]})"}};
}

ToolOutcome SchemaSearchToolExecutor::execute(const AIToolCall& call) { return search(call, nullptr); }

ToolOutcome SchemaSearchToolExecutor::execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) {
  if (!lease || !lease->isValid()) return ToolOutcome::denied();
  return search(call, lease);
}

// The steps run from cheap to costly: name, argument and scope are settled before any embedding is
// requested.
ToolOutcome SchemaSearchToolExecutor::search(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) {
  if (call.name != "search_schema") return ToolOutcome::failed(tooljson::unknownTool(call.name));
  auto query = tooljson::argument(call, "query");
  if (!query || query->empty()) return ToolOutcome::failed("Missing 'query'");
  auto profile = profileID_ ? profileID_() : std::nullopt;
  if (!profile || !store_ || !transport_) return ToolOutcome::ok(kNoMatches);
  // The candidates serve twice, as the names to index and later as the filter on the hits.
  const auto candidates = candidateNames_ ? candidateNames_() : std::vector<std::string>{};
  if (candidates.empty()) return ToolOutcome::ok(kNoMatches);
  // Comes before the lookup so that a table seen for the first time can already be found by this
  // search.
  indexer_.backfill(*profile, candidates);
  if (!leaseHolds(lease)) return ToolOutcome::denied();
  auto vector = transport_->embed(*query);
  if (!leaseHolds(lease)) return ToolOutcome::denied();
  // The query vector must have the same dimension as the stored ones to be comparable, so any
  // other length ends as no matches.
  if (vector.size() != OrvelStore::schemaObjectEmbeddingDimension) return ToolOutcome::ok(kNoMatches);
  std::vector<NearestSchemaObject> nearest;
  try {
    nearest = store_->nearestSchemaObjects(*profile, vector, kMatches);
  } catch (const std::exception&) {
    return ToolOutcome::ok(kNoMatches);
  }
  // The store may still hold embeddings of objects that are no longer candidates, and such hits
  // are dropped. If 3 of 8 hits are unknown, 5 names are returned, in the order of the hits.
  const std::set<std::string> known(candidates.begin(), candidates.end());
  std::vector<std::string> matches;
  for (const auto& hit : nearest)
    if (known.contains(hit.name)) matches.push_back(hit.name);
  if (!leaseHolds(lease)) return ToolOutcome::denied();
  return ToolOutcome::ok(tooljson::compact(json{{"matches", matches}}, kNoMatches));
}

SearchConversationToolExecutor::SearchConversationToolExecutor(std::shared_ptr<OrvelStore> store,
                                                               std::shared_ptr<AITransport> transport,
                                                               std::function<std::optional<std::string>()> currentThreadID)
    : store_(store), transport_(transport), indexer_(store, transport, 4), currentThreadID_(std::move(currentThreadID)) {}

std::vector<AIToolSpec> SearchConversationToolExecutor::toolSpecs() const {
  return {{"search_conversation",
           "Semantically search EARLIER parts of this conversation that are no longer in the recent context (they "
           "were summarized). Use it when the user refers to a detail from earlier that you can't see. Returns the "
           "most relevant past messages.",
           R"({"type":"object","properties":{"query":{"type":"string","description":"What to look for in the earlier conversation."}},"required":["query"]})"}};
}

ToolOutcome SearchConversationToolExecutor::execute(const AIToolCall& call) { return search(call, nullptr); }

ToolOutcome SearchConversationToolExecutor::execute(const AIToolCall& call,
                                                    const std::shared_ptr<AIExecutionLease>& lease) {
  if (!lease || !lease->isValid()) return ToolOutcome::denied();
  return search(call, lease);
}

// Follows the same path as the schema search, but the scope is a thread and the searchable part
// ends at a cutoff.
ToolOutcome SearchConversationToolExecutor::search(const AIToolCall& call,
                                                   const std::shared_ptr<AIExecutionLease>& lease) {
  if (call.name != "search_conversation") return ToolOutcome::failed(tooljson::unknownTool(call.name));
  auto query = tooljson::argument(call, "query");
  if (!query || query->empty()) return ToolOutcome::failed("Missing 'query'");
  auto threadText = currentThreadID_ ? currentThreadID_() : std::nullopt;
  // A thread ID that does not parse as a UUID is treated like having no current thread.
  auto thread = threadText ? Uuid::parse(*threadText) : std::nullopt;
  if (!thread || !store_ || !transport_) return ToolOutcome::ok(kNoMatches);
  std::vector<AIMessageRecord> visible;
  try {
    // Marked messages are left out here, so they neither count toward the recent eight nor appear
    // among the matches.
    for (auto& message : store_->activeAIMessages(*thread))
      if (!message.isMarked()) visible.push_back(std::move(message));
  } catch (const std::exception&) {
    visible.clear();
  }
  constexpr std::size_t recent = 8;
  // With eight or fewer messages there is no earlier part, and no request is made. The test also
  // keeps the unsigned index below from wrapping.
  if (visible.size() <= recent) return ToolOutcome::ok(kNoMatches);
  // Everything before the last eight visible messages is the earlier part.
  const std::int64_t cutoff = visible[visible.size() - recent - 1].seq + 1;
  // For 12 visible messages with seq 1 to 12, the index is 12 - 8 - 1 = 3, its seq is 4 and the
  // cutoff is 5, which leaves 1 to 4 as the earlier part. The lookup below gets the same cutoff,
  // so both work on one range.
  indexer_.backfill(*thread, cutoff);
  if (!leaseHolds(lease)) return ToolOutcome::denied();
  auto vector = transport_->embed(*query);
  if (!leaseHolds(lease)) return ToolOutcome::denied();
  if (vector.size() != OrvelStore::aiMessageEmbeddingDimension) return ToolOutcome::ok(kNoMatches);
  std::vector<NearestAIMessage> nearest;
  try {
    nearest = store_->nearestAIMessages(*thread, vector, kMatches, cutoff);
  } catch (const std::exception&) {
    return ToolOutcome::ok(kNoMatches);
  }
  // The map points into `visible`, which must not be changed or resized from here on.
  std::map<std::int64_t, const AIMessageRecord*> bySeq;
  for (const auto& message : visible) bySeq[message.seq] = &message;
  std::vector<std::string> matches;
  // A hit whose message is not visible is skipped. The others become text such as `user: hello`,
  // in the order of the hits.
  for (const auto& hit : nearest)
    if (auto found = bySeq.find(hit.seq); found != bySeq.end())
      matches.push_back(found->second->role + ": " + found->second->content);
  // Last test before message text leaves this method: a withdrawn lease gets a denial even though
  // the matches are ready.
  if (!leaseHolds(lease)) return ToolOutcome::denied();
  return ToolOutcome::ok(tooljson::compact(json{{"matches", matches}}, kNoMatches));
}

}  // namespace orvel
