#include "OrvelUI/Models/Intelligence/SchemaIntelligence.h"

#include <algorithm>

#include "OrvelGraph/ConventionMemory.h"
#include "OrvelGraph/DailyReview.h"
#include "OrvelGraph/GraphStore.h"
#include "OrvelGraph/InsightEngine.h"
#include "OrvelGraph/PlanHarvester.h"
#include "OrvelGraph/SchemaHarvester.h"
#include "OrvelPlatform/Memory.h"

namespace orvel {
namespace {

std::shared_ptr<OrvelStore> unowned(OrvelStore& store) {
  return std::shared_ptr<OrvelStore>(&store, [](OrvelStore*) {});
}

StoreDate now() { return std::chrono::time_point_cast<StoreDate::duration>(std::chrono::system_clock::now()); }

}  // namespace

std::mutex& SchemaIntelligence::harvestLock(const Uuid& profileID) {
  std::lock_guard guard(locksGuard_);
  auto& lock = harvestLocks_[profileID];
  if (!lock) lock = std::make_unique<std::mutex>();
  return *lock;
}

void SchemaIntelligence::harvestGraph(const Session& session, SchemaCatalog& catalog, OrvelStore& store,
                                      const Uuid& profileID) {
  // Two harvests of one profile never interleave their writes: the later one waits and
  // then records the newer state.
  std::lock_guard serial(harvestLock(profileID));
  {
    // The last harvest's graph goes first: two are never held at once.
    std::lock_guard guard(harvestedGuard_);
    harvested_.reset();
  }
  try {
    const auto seenAt = now();
    auto stored = std::make_shared<const GraphStore::Stored>(
        SchemaHarvester::harvest(session, catalog, GraphStore(unowned(store)), profileID, seenAt, false));
    std::lock_guard guard(harvestedGuard_);
    harvested_ = Harvested{profileID, &store, seenAt, std::move(stored)};
  } catch (...) {
    // A failed harvest leaves the stored graph as it was; nothing is shown.
  }
  // The catalogue's answers, the rows written and the graph as built are freed by now, but
  // their pages would stay with the process between harvests, and the next one would
  // start on top of them.
  memory::mergeFreedBlocks();
}

std::vector<std::string> SchemaIntelligence::recentWorkload(OrvelStore& store, const Uuid& profileID, int count) {
  std::vector<std::string> statements;
  try {
    for (const auto& entry : store.history(profileID, std::nullopt, std::nullopt, std::nullopt, count))
      // What the user wrote: a row limit the window added is none of the user's text.
      if (entry.status == "success") statements.push_back(entry.typedSQL.value_or(entry.sql));
  } catch (...) {
  }
  return statements;
}

std::vector<Insight> SchemaIntelligence::insights(const Session& session, const std::shared_ptr<OrvelStore>& store,
                                                  const Uuid& profileID) {
  std::optional<Harvested> harvested;
  {
    std::lock_guard guard(harvestedGuard_);
    if (harvested_ && harvested_->profileID == profileID && harvested_->store == store.get()) harvested = harvested_;
  }
  auto found = insightsOf(session, store, profileID, harvested ? &*harvested : nullptr);
  // The older graphs and the rows read for them are gone: their pages go back as well.
  memory::mergeFreedBlocks();
  return found;
}

std::vector<Insight> SchemaIntelligence::storedInsights(const Session& session,
                                                        const std::shared_ptr<OrvelStore>& store,
                                                        const Uuid& profileID) {
  return insightsOf(session, store, profileID, nullptr);
}

std::vector<Insight> SchemaIntelligence::insightsOf(const Session& session, const std::shared_ptr<OrvelStore>& store,
                                                    const Uuid& profileID, const Harvested* harvested) {
  std::vector<Insight> found;
  if (store) {
    const SchemaGraph* graph = nullptr;
    SchemaGraph loaded;
    try {
      GraphStore graphs(store);
      auto snapshots = graphs.snapshots(profileID);
      if (!snapshots.empty()) {
        // The harvest's graph is what the store reads back until another write stores a
        // newer snapshot or sights the graph again.
        if (harvested && harvested->stored->snapshot.id == snapshots[0].id &&
            !store->graphSeenAfter(profileID, harvested->seenAt)) {
          graph = &harvested->stored->graph;
        } else {
          loaded = graphs.loadGraph(profileID, snapshots[0].takenAt);
          graph = &loaded;
        }
      }
      if (graph && graph->nodeCount() > 0) {
        auto rules = InsightEngine::analyze(*graph, session.config.driver);
        found.insert(found.end(), rules.begin(), rules.end());
        // The earlier graphs only tell whether each followed the index naming convention.
        std::vector<StoreDate> earlier;
        for (std::size_t i = 1; i < snapshots.size() && i <= 5; ++i) earlier.push_back(snapshots[i].takenAt);
        const auto history = graphs.loadIndexGraphs(profileID, earlier);
        auto naming = ConventionMemory::namingMismatches(*graph, history);
        found.insert(found.end(), naming.begin(), naming.end());
      }
    } catch (...) {
    }
    auto plans = PlanHarvester::analyze(recentWorkload(*store, profileID, 200), session, PlanHarvester::workspaceLimit,
                                        graph && graph->nodeCount() > 0 ? graph : nullptr);
    found.insert(found.end(), plans.begin(), plans.end());
    try {
      auto dismissed = store->dismissedInsightIDs(profileID);
      std::erase_if(found, [&](const Insight& i) { return dismissed.count(i.id) > 0; });
    } catch (...) {
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Insight& a, const Insight& b) {
    if (a.severity != b.severity) return a.severity > b.severity;
    return a.id < b.id;
  });
  return found;
}

void SchemaIntelligence::maybeGenerateDailyReview(const Session& session, OrvelStore& store, const Uuid& profileID) {
  try {
    auto last = store.latestDailyReview(profileID);
    std::optional<std::chrono::system_clock::time_point> lastAt;
    if (last) lastAt = last->generatedAt;
    if (!DailyReviewBuilder::isDue(lastAt, std::chrono::system_clock::now())) return;
    auto summary = DailyReviewBuilder::summarize(insights(session, unowned(store), profileID));
    store.saveDailyReview(DailyReviewRecord{Uuid::random(), profileID, now(), DailyReviewBuilder::encode(summary)});
  } catch (...) {
  }
}

}  // namespace orvel
