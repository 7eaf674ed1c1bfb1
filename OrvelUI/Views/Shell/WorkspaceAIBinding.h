#pragma once
// The seam through which the window keeps an AI panel controller bound to the open
// connection. The window calls its binder with the model's current connection state on
// first appearance (once for each of the two session watches) and again whenever one of
// the watched values changes: the SQL session's id, the data-source session's id, the
// names of the collections and the names of the schema objects, in order, and whether a
// key-value store is open.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/DataSourceSession.h"
#include "OrvelCore/KeyValueSession.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelCore/Session.h"

namespace orvel {

class WorkspaceViewModel;

struct WorkspaceAIBinding {
  std::optional<Session> session;
  std::optional<DataSourceSession> dataSourceSession;
  std::vector<CollectionRef> collections;
  std::shared_ptr<SchemaCatalog> catalog;
  std::vector<SchemaObject> objects;
  std::optional<Uuid> profileID;
  bool keyValueStore = false;

  static WorkspaceAIBinding of(const WorkspaceViewModel& model);
};

using WorkspaceAIBinder = std::function<void(const WorkspaceAIBinding&)>;

// Tells how many binds a change of the watched values calls for: one per changed value.
class WorkspaceAIBindingWatch {
 public:
  // The binds of the first appearance: one for each session watch.
  int appear(const WorkspaceViewModel& model);
  int update(const WorkspaceViewModel& model);

 private:
  struct Watched {
    std::optional<Uuid> sessionID;
    std::optional<Uuid> dataSourceSessionID;
    std::vector<std::string> collectionNames;
    std::vector<std::string> objectNames;
    bool keyValueStore = false;
  };
  static Watched read(const WorkspaceViewModel& model);
  std::optional<Watched> last_;
};

}  // namespace orvel
