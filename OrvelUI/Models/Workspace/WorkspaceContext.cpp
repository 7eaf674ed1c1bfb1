// The shared ground of the model's parts: the query-runtime hooks over the store and the
// road off and back onto the main actor.
#include "OrvelUI/Models/Workspace/WorkspaceContext.h"

#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelStore/StoreSinks.h"

namespace orvel {

WorkspaceContext::WorkspaceContext(WorkspaceServices services, Signal<WorkspaceProperty>& changedSignal)
    : changed(changedSignal), services_(std::move(services)) {
  secrets_ = services_.secrets ? services_.secrets : std::make_shared<KeychainSecretsProvider>();
}

KnownHostsStore& WorkspaceContext::knownHosts() const {
  return services_.knownHosts ? *services_.knownHosts : KnownHostsStore::standard();
}

void WorkspaceContext::wireSinks() {
  if (services_.dangerConfirmer) QueryService::setDangerConfirmer(services_.dangerConfirmer);
  if (!store_) return;
  QueryService::setHistorySink(std::make_shared<StoreHistorySink>(store_));
  snapshotSink_ = std::make_shared<StoreSnapshotSink>(store_);
}

void WorkspaceContext::runQuietly(const std::function<void(OrvelStore&)>& storeWork) const {
  if (!store_) return;
  try {
    storeWork(*store_);
  } catch (...) {
    // store failures of these operations are not shown
  }
}

void WorkspaceContext::offMain(std::function<std::function<void()>()> work) const {
  auto owner = owner_.lock();
  runDetached([owner, work = std::move(work)] {
    auto apply = work();
    if (apply) MainActor::post([owner, apply = std::move(apply)] { apply(); });
  });
}

}  // namespace orvel
