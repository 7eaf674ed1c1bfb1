/*
 * Copies the model's connection state for the AI panel and counts how many watched values differ
 * between two looks at it. appear() has to come before update(), as it stores the baseline that
 * update() compares with and then replaces.
 */
#include "OrvelUI/Views/Shell/WorkspaceAIBinding.h"

#include "OrvelUI/Models/Workspace/WorkspaceViewModel.h"

namespace orvel {

WorkspaceAIBinding WorkspaceAIBinding::of(const WorkspaceViewModel& model) {
  return {model.connection().session(), model.connection().dataSourceSession(), model.connection().collections(),
          model.connection().catalog(), model.connection().objects(),           model.connection().activeProfileID(), model.connection().keyValueSession().has_value()};
}

WorkspaceAIBindingWatch::Watched WorkspaceAIBindingWatch::read(const WorkspaceViewModel& model) {
  Watched watched;
  // Only the id is watched, so a session that changes in other ways under the same id causes no
  // bind.
  if (model.connection().session()) watched.sessionID = model.connection().session()->id;
  if (model.connection().dataSourceSession()) watched.dataSourceSessionID = model.connection().dataSourceSession()->id;
  for (const auto& collection : model.connection().collections()) watched.collectionNames.push_back(collection.name);
  for (const auto& object : model.connection().objects()) watched.objectNames.push_back(object.name);
  watched.keyValueStore = model.connection().keyValueSession().has_value();
  return watched;
}

int WorkspaceAIBindingWatch::appear(const WorkspaceViewModel& model) {
  last_ = read(model);
  return 2;
}

int WorkspaceAIBindingWatch::update(const WorkspaceViewModel& model) {
  if (!last_) return 0;  // not on screen yet
  Watched now = read(model);
  // Each comparison adds 0 or 1: a new session id together with a new object list gives 2, and the
  // most is 5. The lists compare in order, so the same names rearranged count as a change.
  int binds = (now.sessionID != last_->sessionID) + (now.dataSourceSessionID != last_->dataSourceSessionID) +
              (now.collectionNames != last_->collectionNames) + (now.objectNames != last_->objectNames) + (now.keyValueStore != last_->keyValueStore);
  last_ = std::move(now);
  return binds;
}

}  // namespace orvel
