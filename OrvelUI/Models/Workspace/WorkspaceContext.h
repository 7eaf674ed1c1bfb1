#pragma once
// What every part of a window's model shares: the local store, the replaceable services,
// the window's one change signal and the road off the main actor and back. The root model
// owns it; each part is given a reference when it is made.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OrvelPlatform/Signal.h"
#include "OrvelStore/OrvelStore.h"
#include "OrvelUI/Models/Workspace/WorkspaceServices.h"
#include "OrvelUI/Models/Workspace/WorkspaceTypes.h"

namespace orvel {

class WorkspaceContext {
 public:
  using Done = std::function<void()>;
  using TextDone = std::function<void(std::optional<std::string>)>;
  template <class T>
  using Handler = std::function<void(T)>;

  WorkspaceContext(WorkspaceServices services, Signal<WorkspaceProperty>& changed);

  const WorkspaceServices& services() const { return services_; }
  const std::shared_ptr<SecretsProvider>& secrets() const { return secrets_; }
  const std::shared_ptr<OrvelStore>& store() const { return store_; }
  const std::shared_ptr<SchemaSnapshotSink>& snapshotSink() const { return snapshotSink_; }
  KnownHostsStore& knownHosts() const;
  Signal<WorkspaceProperty>& changed;

  // Set once by the root while it is made: the store, then the query-runtime hooks over it.
  void setStore(std::shared_ptr<OrvelStore> store) { store_ = std::move(store); }
  void wireSinks();
  // The root's lifetime, so work that finishes later keeps the whole model alive.
  void setOwner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }

  // A part as a shared pointer that keeps the whole model alive, or held weakly.
  template <class Part>
  std::shared_ptr<Part> share(Part* part) const {
    auto owner = owner_.lock();
    return owner ? std::shared_ptr<Part>(owner, part) : nullptr;
  }
  template <class Part>
  std::weak_ptr<Part> weak(Part* part) const {
    return share(part);
  }

  template <class T>
  void setOnChange(T& field, T value, WorkspaceProperty property) {
    bool same = field == value;
    field = std::move(value);
    if (!same) changed.emit(property);
  }
  template <class T>
  void setAlways(T& field, T value, WorkspaceProperty property) {
    field = std::move(value);
    changed.emit(property);
  }
  // Runs `work` off the main actor; what it returns runs on the main actor afterwards
  // (with the model kept alive until then). `work` must not throw.
  void offMain(std::function<std::function<void()>()> work) const;
  // Store work whose failure is not shown; nothing without a store.
  void runQuietly(const std::function<void(OrvelStore&)>& storeWork) const;

 private:
  WorkspaceServices services_;
  std::shared_ptr<SecretsProvider> secrets_;
  std::shared_ptr<OrvelStore> store_;
  std::shared_ptr<SchemaSnapshotSink> snapshotSink_;
  std::weak_ptr<void> owner_;
};

}  // namespace orvel
