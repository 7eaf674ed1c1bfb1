#pragma once
// Working with the open document, search, vector or key-value session: collections and
// their tabs, the write gate with its confirmation, the users of a data source and the
// key-value browser's operations.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelUI/Models/DataSource/DataSourceWriteBatch.h"
#include "OrvelUI/Models/Workspace/WorkspaceContext.h"

namespace orvel {

class WorkspaceConnection;
class WorkspaceTabs;

// The model's own error for a missing key-value session.
class KeyValueViewModelError : public std::exception {
 public:
  const char* what() const noexcept override { return "No connection"; }
  std::string description() const { return "No connection"; }
  bool operator==(const KeyValueViewModelError&) const { return true; }
};

class WorkspaceDataSources {
 public:
  using Done = WorkspaceContext::Done;
  using TextDone = WorkspaceContext::TextDone;
  template <class T>
  using Handler = WorkspaceContext::Handler<T>;

  WorkspaceDataSources(WorkspaceContext& context, WorkspaceConnection& connection, WorkspaceTabs& tabs);
  WorkspaceDataSources(const WorkspaceDataSources&) = delete;
  WorkspaceDataSources& operator=(const WorkspaceDataSources&) = delete;

  // The one confirmer asked before every data-source write (process-wide). None: a safe
  // write goes ahead and every dangerous one is declined.
  static std::shared_ptr<DataSourceWriteConfirming> dataSourceWriteConfirmer();
  static void setDataSourceWriteConfirmer(std::shared_ptr<DataSourceWriteConfirming> confirmer);
  // The native command text shown before a data-source write (process-wide).
  static void setDataSourceCommandPreviewer(DataSourceCommandPreviewer previewer);
  static std::string dataSourceCommandPreview(const DataSourceChangeSet& change, DataSourceKind kind);

  void openCollection(const CollectionRef& ref);
  void createCollection(const CollectionRef& ref, const OrvelDocument& options, TextDone done);
  // `asked`: the user already consented to this change as part of a whole write
  // (askDataSourceWrites); it is sent without another question.
  void applyDataSourceWriteOutcome(const DataSourceChangeSet& change, Handler<DataSourceWriteOutcome> done,
                                   bool asked = false);
  void applyDataSourceWrite(const DataSourceChangeSet& change, TextDone done);
  // Asks once for a write of several parts, before any of them is sent: the question of
  // the part that asks most (and each further name to type), with every part's command.
  // True at once when no part asks.
  void askDataSourceWrites(const std::vector<DataSourceChangeSet>& changes, Handler<bool> done);
  // applyDataSourceWriteOutcome (and askDataSourceWrites for a write of several parts) as
  // the road the tabs keep; it holds the model weakly and answers "No connection" once
  // the model is gone.
  DataSourceWritePath dataSourceWritePath();
  void loadDataSourceUsers(Handler<std::vector<DataSourceUserInfo>> done, Handler<std::exception_ptr> failed);
  void dropDataSourceUser(const std::string& username, TextDone done);
  void createDataSourceUser(const std::string& username, const std::string& password,
                            const std::vector<std::string>& roles, TextDone done);
  void scanKeys(const std::string& pattern, const std::optional<std::string>& cursor, Handler<KeyValueScanPage> done,
                Handler<std::exception_ptr> failed);
  void getKeyValue(const std::string& key, Handler<KeyValueValue> done, Handler<std::exception_ptr> failed);
  void keyTTL(const std::string& key, Handler<std::optional<double>> done);
  void writeKeyValue(const KeyValueChangeSet& change, TextDone done);
  void selectKeyValueDatabase(int number, TextDone done);

 private:
  WorkspaceContext& context_;
  WorkspaceConnection& connection_;
  WorkspaceTabs& tabs_;
};

}  // namespace orvel
