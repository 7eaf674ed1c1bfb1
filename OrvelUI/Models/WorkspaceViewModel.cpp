// The model as a whole: creation, the query-runtime hooks, the workspace-action log, the
// selection rule and the road off and back onto the main actor.
#include "OrvelUI/Models/WorkspaceViewModel.h"

#include <mutex>

#include "OrvelPlatform/MainActor.h"
#include "OrvelUI/Models/DataSourceCommandPreview.h"
#include "OrvelPlatform/Task.h"
#include "OrvelStore/StoreSinks.h"

namespace orvel {
namespace {

// Holds what the process shares, the write confirmer and the command previewer, behind one mutex,
// and builds models that each carry their own store and services. Both `make` functions construct
// the model, attach the store, load the profiles and then call `wireSinks`, which needs the store
// in place. Later store work goes through `logWorkspaceAction` or `runQuietly`, which skip a
// missing store and swallow failures.
struct ProcessHooks {
  std::mutex mutex;
  std::shared_ptr<DataSourceWriteConfirming> writeConfirmer;
  DataSourceCommandPreviewer previewer;
};

ProcessHooks& hooks() {
  static ProcessHooks instance;
  return instance;
}

}  // namespace

WorkspaceViewModel::WorkspaceViewModel(WorkspaceServices services) : services_(std::move(services)) {
  // Reads the member, not the parameter, which has already been moved from.
  secrets_ = services_.secrets ? services_.secrets : std::make_shared<KeychainSecretsProvider>();
}

std::shared_ptr<WorkspaceViewModel> WorkspaceViewModel::make(WorkspaceServices services) {
  // The constructor is private, so `std::make_shared` could not call it.
  auto model = std::shared_ptr<WorkspaceViewModel>(new WorkspaceViewModel(std::move(services)));
  try {
    // The store is assigned before the profiles are read: if only the read fails, `store_` stays
    // set alongside `storeError_`.
    model->store_ = OrvelStore::open();
    model->profiles_ = model->store_->allProfiles();
  } catch (const StoreError& e) {
    model->storeError_ = e.description();
  } catch (const std::exception& e) {
    model->storeError_ = e.what();
  }
  model->wireSinks();
  return model;
}

std::shared_ptr<WorkspaceViewModel> WorkspaceViewModel::make(const std::string& storePath, WorkspaceServices services) {
  auto model = std::shared_ptr<WorkspaceViewModel>(new WorkspaceViewModel(std::move(services)));
  // Nothing is caught here, so a failure reaches the caller and no model is returned.
  model->store_ = std::make_shared<OrvelStore>(storePath);
  model->profiles_ = model->store_->allProfiles();
  model->wireSinks();
  return model;
}

void WorkspaceViewModel::wireSinks() {
  // Comes before the store check so that the confirmer is installed even when the store could not
  // be opened.
  if (services_.dangerConfirmer) QueryService::setDangerConfirmer(services_.dangerConfirmer);
  if (!store_) return;
  QueryService::setHistorySink(std::make_shared<StoreHistorySink>(store_));
  snapshotSink_ = std::make_shared<StoreSnapshotSink>(store_);
}

std::shared_ptr<DataSourceWriteConfirming> WorkspaceViewModel::dataSourceWriteConfirmer() {
  std::lock_guard lock(hooks().mutex);
  return hooks().writeConfirmer;
}

void WorkspaceViewModel::setDataSourceWriteConfirmer(std::shared_ptr<DataSourceWriteConfirming> confirmer) {
  std::lock_guard lock(hooks().mutex);
  hooks().writeConfirmer = std::move(confirmer);
}

void WorkspaceViewModel::setDataSourceCommandPreviewer(DataSourceCommandPreviewer previewer) {
  std::lock_guard lock(hooks().mutex);
  hooks().previewer = std::move(previewer);
}

std::string WorkspaceViewModel::dataSourceCommandPreview(const DataSourceChangeSet& change, DataSourceKind kind) {
  DataSourceCommandPreviewer previewer;
  {
    // The previewer is copied under the lock and called after its release. `std::mutex` is not
    // recursive, so a previewer that set a new one would otherwise deadlock.
    std::lock_guard lock(hooks().mutex);
    previewer = hooks().previewer;
  }
  if (previewer) return previewer(change, kind);
  return DataSourceCommandPreview::render(change, kind);
}

void WorkspaceViewModel::logWorkspaceAction(const std::string& kind, const std::string& description) {
  if (!store_) return;
  WorkspaceActionRecord record;
  record.id = Uuid::random();
  record.profileID = activeProfileID_;
  record.kind = kind;
  record.description = description;
  record.createdAt = std::chrono::system_clock::now();
  try {
    store_->recordWorkspaceAction(record);
  } catch (...) {
    // the log is best effort
  }
}

void WorkspaceViewModel::runQuietly(const std::function<void(OrvelStore&)>& storeWork) {
  if (!store_) return;
  try {
    storeWork(*store_);
  } catch (...) {
    // store failures of these operations are not shown
  }
}

void WorkspaceViewModel::offMain(std::function<std::function<void()>()> work) {
  // Needs a model already owned by a `shared_ptr`; otherwise `shared_from_this` throws.
  auto self = shared_from_this();
  runDetached([self, work = std::move(work)] {
    auto apply = work();
    // An empty function returned by `work` means there is nothing to apply, and nothing is posted.
    if (apply) MainActor::post([self, apply = std::move(apply)] { apply(); });
  });
}

void WorkspaceViewModel::setSelectedObjectIDs(std::set<std::string> ids) {
  setOnChange(selectedObjectIDs_, std::move(ids), WorkspaceProperty::selectedObjectIDs);
  std::optional<std::string> first;
  // The set is sorted as text, so "t10" comes before "t2" and becomes the single selection. An
  // empty set clears both single selections.
  if (!selectedObjectIDs_.empty()) first = *selectedObjectIDs_.begin();
  setOnChange(selectedObjectID_, first, WorkspaceProperty::selectedObjectID);
  setOnChange(selectedCollectionID_, first, WorkspaceProperty::selectedCollectionID);
}

void WorkspaceViewModel::setQuickActionError(std::optional<std::string> text) {
  setOnChange(quickActionError_, std::move(text), WorkspaceProperty::quickActionError);
}

}  // namespace orvel
