#include "OrvelAI/ConversationEmbeddingIndexer.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace orvel {

ConversationEmbeddingIndexer::ConversationEmbeddingIndexer(std::shared_ptr<OrvelStore> store,
                                                           std::shared_ptr<AITransport> transport,
                                                           int maxConcurrentRequests)
    : store_(std::move(store)), transport_(std::move(transport)), maxConcurrentRequests_(std::max(1, maxConcurrentRequests)) {}

void ConversationEmbeddingIndexer::index(const std::vector<AIMessageRecord>& messages) const {
  std::vector<const AIMessageRecord*> pending;
  for (const auto& message : messages)
    if (!message.isMarked()) pending.push_back(&message);
  if (pending.empty() || !store_ || !transport_) return;

  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < pending.size(); i = next++) {
      const auto& message = *pending[i];
      try {
        auto vector = transport_->embed(message.content);
        if (vector.size() != OrvelStore::aiMessageEmbeddingDimension) continue;
        store_->saveAIMessageEmbeddingIfMessageExists(message.threadID, message.seq, vector);
      } catch (...) {
        // A message without its vector is only missing from searches.
      }
    }
  };
  const auto workers = std::min<std::size_t>(pending.size(), static_cast<std::size_t>(maxConcurrentRequests_));
  std::vector<std::jthread> threads;
  for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
  work();
}

}  // namespace orvel
