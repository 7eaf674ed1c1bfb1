#pragma once
// Search by meaning: the schema object names of a profile (search_schema, with their
// embeddings filled in lazily) and the earlier messages of the current chat thread
// (search_conversation). Both embed the query through the agent transport and ask the
// store for the nearest stored vectors of that profile or thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelAI/AIToolExecutor.h"
#include "OrvelAI/AITransport.h"
#include "OrvelAI/ConversationEmbeddingIndexer.h"
#include "OrvelStore/OrvelStore.h"

namespace orvel {

class SchemaEmbeddingIndexer {
 public:
  // Fewer than one concurrent request counts as one.
  SchemaEmbeddingIndexer(std::shared_ptr<OrvelStore> store, std::shared_ptr<AITransport> transport,
                         int maxConcurrentRequests);
  // Embeds the names that have no vector yet for the profile; never throws.
  void backfill(const Uuid& profileID, const std::vector<std::string>& candidateNames) const;

 private:
  std::shared_ptr<OrvelStore> store_;
  std::shared_ptr<AITransport> transport_;
  int maxConcurrentRequests_;
};

class SchemaSearchToolExecutor : public AIToolExecutor {
 public:
  SchemaSearchToolExecutor(std::shared_ptr<OrvelStore> store, std::shared_ptr<AITransport> transport,
                           std::function<std::optional<Uuid>()> profileID,
                           std::function<std::vector<std::string>()> candidateNames);
  ToolOutcome execute(const AIToolCall& call) override;
  ToolOutcome execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) override;
  std::vector<AIToolSpec> toolSpecs() const override;

 private:
  ToolOutcome search(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease);

  std::shared_ptr<OrvelStore> store_;
  std::shared_ptr<AITransport> transport_;
  SchemaEmbeddingIndexer indexer_;
  std::function<std::optional<Uuid>()> profileID_;
  std::function<std::vector<std::string>()> candidateNames_;
};

class SearchConversationToolExecutor : public AIToolExecutor {
 public:
  SearchConversationToolExecutor(std::shared_ptr<OrvelStore> store, std::shared_ptr<AITransport> transport,
                                 std::function<std::optional<std::string>()> currentThreadID);
  ToolOutcome execute(const AIToolCall& call) override;
  ToolOutcome execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) override;
  std::vector<AIToolSpec> toolSpecs() const override;

 private:
  ToolOutcome search(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease);

  std::shared_ptr<OrvelStore> store_;
  std::shared_ptr<AITransport> transport_;
  ConversationEmbeddingIndexer indexer_;
  std::function<std::optional<std::string>()> currentThreadID_;
};

}  // namespace orvel
