/*
 * Turns stored messages into vectors through the transport and writes them back to the store. A
 * backfill first asks the store which messages lack one and hands them to the same indexing path,
 * where failures stay with the single message they hit.
 */
#include "OrvelAI/ConversationEmbeddingIndexer.h"

#include <algorithm>

#include "OrvelAI/EmbeddingBatches.h"

namespace orvel {

ConversationEmbeddingIndexer::ConversationEmbeddingIndexer(std::shared_ptr<OrvelStore> store,
                                                           std::shared_ptr<AITransport> transport,
                                                           int maxConcurrentRequests)
    : store_(std::move(store)), transport_(std::move(transport)), maxConcurrentRequests_(std::max(1, maxConcurrentRequests)) {}

void ConversationEmbeddingIndexer::index(const std::vector<AIMessageRecord>& messages) const {
  // Points into the caller's vector; this holds because runInBatches blocks until its threads have
  // joined.
  std::vector<const AIMessageRecord*> pending;
  for (const auto& message : messages)
    if (!message.isMarked()) pending.push_back(&message);
  if (pending.empty() || !store_ || !transport_) return;

  runInBatches(pending.size(), maxConcurrentRequests_, [&](std::size_t i) {
    const auto& message = *pending[i];
    try {
      auto vector = transport_->embed(message.content);
      // A vector of another length is dropped; the return ends this item's work, not the batch.
      if (vector.size() != OrvelStore::aiMessageEmbeddingDimension) return;
      store_->saveAIMessageEmbeddingIfMessageExists(message.threadID, message.seq, vector);
    } catch (...) {
      // A message without its vector is only missing from searches.
    }
  });
}

void ConversationEmbeddingIndexer::backfill(const Uuid& threadID, const std::optional<std::int64_t>& beforeSeq) const {
  if (!store_) return;
  std::vector<AIMessageRecord> missing;
  try {
    missing = store_->aiMessagesMissingEmbeddings(threadID, beforeSeq);
  } catch (const std::exception&) {
    return;
  }
  index(missing);
}

}  // namespace orvel
