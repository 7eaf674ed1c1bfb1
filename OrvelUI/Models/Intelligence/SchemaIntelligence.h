#pragma once
// The schema intelligence of a connection, as the workspace runs it: harvests of the
// schema graph (one profile's harvests one at a time), the insights of the stored graph,
// of the naming conventions and of recent query plans, and the daily review. Blocking
// functions for worker threads; none of them throws. The graph a harvest stored is kept
// for the insights that follow, instead of being read back from the store; a harvest and
// the insights hand the memory they freed back to the system as they end.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/SchemaCatalog.h"
#include "OrvelCore/Session.h"
#include "OrvelGraph/GraphStore.h"
#include "OrvelGraph/Insight.h"
#include "OrvelGraph/SchemaGraph.h"
#include "OrvelStore/OrvelStore.h"
#include "OrvelUI/Models/Workspace/WorkspaceServices.h"

namespace orvel {

class SchemaIntelligence final : public WorkspaceSchemaIntelligence {
 public:
  void harvestGraph(const Session& session, SchemaCatalog& catalog, OrvelStore& store,
                    const Uuid& profileID) override;
  void maybeGenerateDailyReview(const Session& session, OrvelStore& store, const Uuid& profileID) override;

  // Rule insights of the stored graph, naming-convention findings, plan insights of up to
  // 30 recent successful statements; without dismissed ones; critical first, then by id.
  // The graph is the one this object's last harvest of the profile stored, until another
  // write makes a newer snapshot or sights the graph again; then the one read back.
  std::vector<Insight> insights(const Session& session, const std::shared_ptr<OrvelStore>& store,
                                const Uuid& profileID) override;
  // The same of the graph read from the store.
  static std::vector<Insight> storedInsights(const Session& session, const std::shared_ptr<OrvelStore>& store,
                                             const Uuid& profileID);
  // The statement texts of the newest `count` history entries that succeeded, as the user
  // wrote them (without a row limit the window added).
  static std::vector<std::string> recentWorkload(OrvelStore& store, const Uuid& profileID, int count);

 private:
  // A harvest of a profile waits for the one running; harvests of other profiles do not.
  std::mutex& harvestLock(const Uuid& profileID);

  std::mutex locksGuard_;
  std::map<Uuid, std::unique_ptr<std::mutex>> harvestLocks_;
  // The newest harvest's graph as stored, of one profile: a window harvests the
  // connection it shows.
  struct Harvested {
    Uuid profileID;
    const OrvelStore* store = nullptr;
    StoreDate seenAt{};
    std::shared_ptr<const GraphStore::Stored> stored;
  };
  static std::vector<Insight> insightsOf(const Session& session, const std::shared_ptr<OrvelStore>& store,
                                         const Uuid& profileID, const Harvested* harvested);

  std::mutex harvestedGuard_;
  std::optional<Harvested> harvested_;
};

}  // namespace orvel
