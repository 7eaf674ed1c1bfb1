#pragma once
// Embeds stored chat messages through the agent transport and keeps the vectors in the
// store, so that a conversation can be searched by meaning later. Messages of an
// interaction exchange are never embedded. Blocking; never throws: a message whose
// embedding cannot be had or stored is skipped.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "OrvelAI/AITransport.h"
#include "OrvelStore/OrvelStore.h"

namespace orvel {

class ConversationEmbeddingIndexer {
 public:
  // Fewer than one concurrent request counts as one.
  ConversationEmbeddingIndexer(std::shared_ptr<OrvelStore> store, std::shared_ptr<AITransport> transport,
                               int maxConcurrentRequests);

  // In consecutive batches of maxConcurrentRequests; returns when the last has ended.
  void index(const std::vector<AIMessageRecord>& messages) const;
  // Indexes the thread's active-branch messages that have no vector yet (only those
  // below `beforeSeq` when given); a store error ends it quietly.
  void backfill(const Uuid& threadID, const std::optional<std::int64_t>& beforeSeq) const;

  int maxConcurrentRequests() const { return maxConcurrentRequests_; }

 private:
  std::shared_ptr<OrvelStore> store_;
  std::shared_ptr<AITransport> transport_;
  int maxConcurrentRequests_;
};

}  // namespace orvel
