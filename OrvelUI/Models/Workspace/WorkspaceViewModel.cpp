// The model as a whole: making its parts over one shared context and opening the store.
#include "OrvelUI/Models/Workspace/WorkspaceViewModel.h"

namespace orvel {

// Members are built in declaration order, so connection_ is handed a reference to tabs_, and
// library_ to schema_ and dataSources_, before those parts exist. A part's constructor may keep
// such a reference but must not call through it.
WorkspaceViewModel::WorkspaceViewModel(WorkspaceServices services)
    : context_(std::move(services), changed),
      connection_(context_, tabs_),
      tabs_(context_, connection_),
      library_(context_, connection_, tabs_, schema_, dataSources_),
      schema_(context_, connection_, tabs_, dataSources_),
      intelligence_(context_, connection_, schema_),
      dataSources_(context_, connection_, tabs_),
      administration_(context_, connection_),
      assistant_(context_, connection_, tabs_) {}

std::shared_ptr<WorkspaceViewModel> WorkspaceViewModel::create(WorkspaceServices services) {
  auto model = std::shared_ptr<WorkspaceViewModel>(new WorkspaceViewModel(std::move(services)));
  // The owner is set here because no shared_ptr to the model exists yet while its constructor
  // runs.
  model->context_.setOwner(model);
  return model;
}

std::shared_ptr<WorkspaceViewModel> WorkspaceViewModel::make(WorkspaceServices services) {
  auto model = create(std::move(services));
  try {
    model->context_.setStore(OrvelStore::open());
    model->connection_.profiles_ = model->context_.store()->allProfiles();
  } catch (const StoreError& e) {
    // When the store opens but reading the profiles throws, the store stays set and profiles_
    // keeps its initial value.
    model->connection_.storeError_ = e.description();
  } catch (const std::exception& e) {
    model->connection_.storeError_ = e.what();
  }
  model->context_.wireSinks();
  return model;
}

std::shared_ptr<WorkspaceViewModel> WorkspaceViewModel::make(const std::string& storePath, WorkspaceServices services) {
  auto model = create(std::move(services));
  // Nothing is caught here, so a failure reaches the caller and the half-made model is released.
  model->context_.setStore(std::make_shared<OrvelStore>(storePath));
  model->connection_.profiles_ = model->context_.store()->allProfiles();
  model->context_.wireSinks();
  return model;
}

}  // namespace orvel
