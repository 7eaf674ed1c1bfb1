#pragma once
// The observable model of one main window (main actor): the one entry point through which
// every view of the window reads and changes the window's state. It composes one part per
// concern, each reachable from here:
//   connection()      the profiles and the open session of one driver family
//   tabs()            the tabs and the panes that show them, with their stored editor sessions
//   library()         history, saved queries and artifacts
//   schema()          actions on the SQL session's schema objects
//   intelligence()    the schema graph, insights, replays and previews
//   dataSources()     collections, writes and users of a data source, key-value operations
//   administration()  server sessions and users, backups
//   assistant()       what the assistant reads of the window
//
// Every change happens on the main actor and is announced by `changed` with the property
// that changed; a property assigned the value it already holds announces nothing, except
// sessions, tab and pane lists, the saved queries and the history entries, which always
// announce. Work that blocks (connecting, statements, the keychain, catalogue reads, file
// listings) runs off the main actor; its result comes back through MainActor::post. The
// operations that do such work return at once and take an optional completion, called
// on the main actor when the model has taken the result.
#include <memory>
#include <optional>
#include <string>

#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/Workspace/WorkspaceAdministration.h"
#include "OrvelUI/Models/Workspace/WorkspaceAssistant.h"
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"
#include "OrvelUI/Models/Workspace/WorkspaceContext.h"
#include "OrvelUI/Models/Workspace/WorkspaceDataSources.h"
#include "OrvelUI/Models/Workspace/WorkspaceIntelligence.h"
#include "OrvelUI/Models/Workspace/WorkspaceLibrary.h"
#include "OrvelUI/Models/Workspace/WorkspaceSchemaActions.h"
#include "OrvelUI/Models/Workspace/WorkspaceTabs.h"

namespace orvel {

class WorkspaceViewModel : public std::enable_shared_from_this<WorkspaceViewModel> {
 public:
  using Done = WorkspaceContext::Done;
  using TextDone = WorkspaceContext::TextDone;
  template <class T>
  using Handler = WorkspaceContext::Handler<T>;

  // A model over the default store; a store that cannot be opened or read leaves
  // `storeError` set and the window usable.
  static std::shared_ptr<WorkspaceViewModel> make(WorkspaceServices services = {});
  // A model over the store at `storePath`; throws StoreError when it cannot be opened or read.
  static std::shared_ptr<WorkspaceViewModel> make(const std::string& storePath, WorkspaceServices services = {});

  Signal<WorkspaceProperty> changed;

  const std::shared_ptr<OrvelStore>& store() const { return context_.store(); }

  WorkspaceConnection& connection() { return connection_; }
  const WorkspaceConnection& connection() const { return connection_; }
  WorkspaceTabs& tabs() { return tabs_; }
  const WorkspaceTabs& tabs() const { return tabs_; }
  WorkspaceLibrary& library() { return library_; }
  const WorkspaceLibrary& library() const { return library_; }
  WorkspaceSchemaActions& schema() { return schema_; }
  const WorkspaceSchemaActions& schema() const { return schema_; }
  WorkspaceIntelligence& intelligence() { return intelligence_; }
  const WorkspaceIntelligence& intelligence() const { return intelligence_; }
  WorkspaceDataSources& dataSources() { return dataSources_; }
  const WorkspaceDataSources& dataSources() const { return dataSources_; }
  WorkspaceAdministration& administration() { return administration_; }
  const WorkspaceAdministration& administration() const { return administration_; }
  WorkspaceAssistant& assistant() { return assistant_; }
  const WorkspaceAssistant& assistant() const { return assistant_; }

  WorkspaceViewModel(const WorkspaceViewModel&) = delete;
  WorkspaceViewModel& operator=(const WorkspaceViewModel&) = delete;

 private:
  explicit WorkspaceViewModel(WorkspaceServices services);
  static std::shared_ptr<WorkspaceViewModel> create(WorkspaceServices services);

  WorkspaceContext context_;
  // The connection closes and refills the tabs; the tabs read the connection's session.
  WorkspaceConnection connection_;
  WorkspaceTabs tabs_;
  WorkspaceLibrary library_;
  WorkspaceSchemaActions schema_;
  WorkspaceIntelligence intelligence_;
  WorkspaceDataSources dataSources_;
  WorkspaceAdministration administration_;
  WorkspaceAssistant assistant_;
};

}  // namespace orvel
