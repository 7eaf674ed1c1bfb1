#pragma once
// The window's connection: the stored profiles, the one open session of one driver family
// with its catalogue and transaction state, the schema objects or collections it lists,
// the sidebar's selection, the running attempt to connect and a changed SSH host key.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelCore/TransactionController.h"
#include "OrvelUI/Models/Workspace/WorkspaceContext.h"

namespace orvel {

class WorkspaceTabs;

// What a failed attempt tried to open, so that it can be tried again: a stored profile or
// a SQLite file opened without one.
struct FailedConnect {
  std::optional<Uuid> profileID;
  std::optional<std::string> filePath;
  bool operator==(const FailedConnect&) const = default;
};

struct ConnectionGroup {
  std::optional<std::string> name;  // none: the profiles without a group
  std::vector<ConnectionProfile> profiles;
};

class WorkspaceConnection {
 public:
  using Done = WorkspaceContext::Done;
  using TextDone = WorkspaceContext::TextDone;
  template <class T>
  using Handler = WorkspaceContext::Handler<T>;

  // `tabs` is closed and refilled as connections open and close.
  WorkspaceConnection(WorkspaceContext& context, WorkspaceTabs& tabs);
  WorkspaceConnection(const WorkspaceConnection&) = delete;
  WorkspaceConnection& operator=(const WorkspaceConnection&) = delete;

  // ---- State --------------------------------------------------------------------------
  const std::vector<ConnectionProfile>& profiles() const { return profiles_; }
  // Why the store could not be opened, read or written, when it could not.
  const std::optional<std::string>& storeError() const { return storeError_; }
  const std::optional<Session>& session() const { return session_; }
  const std::optional<Uuid>& activeProfileID() const { return activeProfileID_; }
  const std::shared_ptr<SchemaCatalog>& catalog() const { return catalog_; }
  const std::shared_ptr<TransactionController>& transaction() const { return transaction_; }
  const std::vector<SchemaObject>& objects() const { return objects_; }
  const std::set<std::string>& selectedObjectIDs() const { return selectedObjectIDs_; }
  void setSelectedObjectIDs(std::set<std::string> ids);
  const std::optional<std::string>& selectedObjectID() const { return selectedObjectID_; }
  void setSelectedObjectID(std::optional<std::string> id);
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  // What the failure shown by errorMessage() tried to open, when it was a profile or a file.
  const std::optional<FailedConnect>& failedConnect() const { return failedConnect_; }
  // The stored profile of the failed attempt, when it still exists.
  std::optional<ConnectionProfile> failedProfile() const;
  // Puts the failure away; a session that was open before the attempt shows again.
  void dismissConnectError();
  // Whether a session of any family is open.
  bool hasOpenSession() const { return session_ || dataSourceSession_ || keyValueSession_; }
  bool isConnecting() const { return isConnecting_; }
  const std::optional<DataSourceSession>& dataSourceSession() const { return dataSourceSession_; }
  const std::vector<CollectionRef>& collections() const { return collections_; }
  const std::optional<KeyValueSession>& keyValueSession() const { return keyValueSession_; }
  const std::optional<std::string>& selectedCollectionID() const { return selectedCollectionID_; }
  void setSelectedCollectionID(std::optional<std::string> id);

  // ---- Connection lifecycle -----------------------------------------------------------
  // Marks the start of an attempt; false when one is already running.
  bool beginConnect();
  // Ends the running attempt's claim on the window at once: the window is idle, and the
  // attempt, whenever it completes, closes what it opened and changes nothing here. The
  // session open before the attempt stays open.
  void abandonConnect();
  // Connects to a stored profile by driver family. With `alreadyBegun` false it refuses
  // (doing nothing) while another attempt runs.
  void connect(const ConnectionProfile& profile, bool alreadyBegun, Done done = nullptr);
  void connectDataSource(const ConnectionProfile& profile, bool alreadyBegun, Done done = nullptr);
  void connectKeyValue(const ConnectionProfile& profile, bool alreadyBegun, Done done = nullptr);
  // Opens a SQLite file without a profile.
  void openSQLiteFile(const std::filesystem::path& file, bool alreadyBegun, Done done = nullptr);
  // Tests a configuration without touching the window's state: document, search, vector
  // and key-value engines through their registries, the others through the connection manager.
  void testConnection(const ConnectionConfig& config, Handler<ConnectionTestReport> done);
  // Tests a profile as the connection sheet built it: a blank secret falls back to the one
  // stored for the profile.
  void testProfile(const ConnectionProfile& profile, const ConnectionSecrets& typed,
                   Handler<ConnectionTestReport> done);
  const std::optional<HostKeyChange>& hostKeyChange() const { return hostKeyChange_; }
  void dismissHostKeyChange();
  // Trusts the presented key and hands back the profile to connect again.
  std::optional<ConnectionProfile> admitTrustChangedHostKey();
  void trustChangedHostKeyAndReconnect(Done done = nullptr);
  // Closes the open connection and every tab and pane at once; the closing work runs after.
  void disconnect();
  // Asks the running statement to stop.
  void cancelCurrentQuery();
  // The SQL session is held by a stopped statement whose server has not answered the
  // stop: its statements fail until the window reconnects.
  bool isSessionBroken() const;
  // Opens the open SQL connection anew (its profile, or its SQLite file without one),
  // closing the old one without waiting for its server; nothing when none is open.
  void reconnect(Done done = nullptr);
  bool isProductionSession() const;
  std::string connectionTitle() const;
  // Reload the objects of the SQL session or the collections of the data source; the
  // handler receives the failure's text, none on success.
  void refreshObjects(TextDone done = nullptr);
  void refreshCollections(TextDone done = nullptr);
  // Drops the catalogue's cache and reloads the objects, then the collections.
  void refreshSchema(Done done = nullptr);

  // ---- Profiles -----------------------------------------------------------------------
  std::vector<ConnectionGroup> connectionGroups() const;
  // The keychain writes run off the main actor; `done` follows the reload.
  void save(const ConnectionProfile& profile, const ConnectionSecrets& secrets, Done done = nullptr);
  // The same, reporting the failure: none once the profile and every typed secret are
  // stored, else the store's or the keychain's text (a store failure writes no secret).
  void save(const ConnectionProfile& profile, const ConnectionSecrets& secrets, TextDone done);
  void duplicate(const ConnectionProfile& profile);
  void deleteProfile(const ConnectionProfile& profile, Done done = nullptr);
  void moveProfiles(const std::optional<std::string>& group, const std::set<std::size_t>& from, std::size_t to);
  void reloadProfiles();
  // Whether the secrets of a freshly duplicated profile are still being copied.
  bool isCopyingSecrets(const Uuid& profileID) const { return pendingSecretClones_.count(profileID) > 0; }

 private:
  friend class WorkspaceViewModel;  // loads the profiles, or the store's failure, when it is made

  template <class T>
  void setOnChange(T& field, T value, WorkspaceProperty property) {
    context_.setOnChange(field, std::move(value), property);
  }
  template <class T>
  void setAlways(T& field, T value, WorkspaceProperty property) {
    context_.setAlways(field, std::move(value), property);
  }

  void open(const ConnectionConfig& config, std::optional<Uuid> profileID, bool isProduction, bool recordHistory,
            bool alreadyBegun, Done done);
  // A failed attempt leaves the session that was open before it (and its tabs) as it was;
  // with none open, the window is emptied. Either way the failure is shown.
  void applyOpenFailure(const std::string& message, const std::optional<DriverError>& error,
                        const FailedConnect& attempted);
  // The end of a profile's attempt that opened nothing.
  void failProfileAttempt(const ConnectionProfile& profile, const std::string& failure, const Done& done);
  // Closes the sessions open before a new one (rolling back an open transaction first)
  // and clears what the window showed of them.
  void replaceOpenSessions();
  // The engine of the open session, as its raw name.
  std::string openDriver() const;
  void logConnected(const std::string& driver, const std::optional<Uuid>& profileID);
  // The open session (if any) as it is closed or replaced.
  void logDisconnected();
  void logConnectFailed(const std::string& driver, const std::optional<Uuid>& profileID,
                        const std::string& failure);
  void finishConnecting(const Done& done);
  // True once the attempt that began as `attempt` no longer speaks for the window. Read off
  // the main actor too: an attempt superseded before its thread ran opens nothing.
  bool isAbandoned(std::uint64_t attempt) const { return attempt != connectAttempt_.load(); }
  // What an abandoned attempt opened is nobody's: it is closed off the main thread.
  static void dropAbandoned(const std::optional<Session>& sql, const std::optional<DataSourceSession>& dataSource,
                            const std::optional<KeyValueSession>& keyValue, const Done& done);
  static void closeSessions(const std::optional<Session>& sql, const std::optional<DataSourceSession>& dataSource,
                            const std::optional<KeyValueSession>& keyValue);
  // The copy of the profile's secrets still being written, if any (main actor).
  std::shared_future<void> pendingSecretCopy(const Uuid& profileID) const;
  // Off the main actor: waits for `pendingCopy`, then reads the profile's secrets into
  // its configuration.
  static ConnectionConfig profileConfig(const ConnectionProfile& profile, const std::shared_future<void>& pendingCopy,
                                        SecretsProvider& secrets);
  void startPostRefreshWork();

  WorkspaceContext& context_;
  WorkspaceTabs& tabs_;

  std::vector<ConnectionProfile> profiles_;
  std::optional<std::string> storeError_;
  std::optional<Session> session_;
  std::optional<Uuid> activeProfileID_;
  std::shared_ptr<SchemaCatalog> catalog_;
  std::shared_ptr<TransactionController> transaction_ = TransactionController::make();
  std::vector<SchemaObject> objects_;
  std::set<std::string> selectedObjectIDs_;
  std::optional<std::string> selectedObjectID_;
  std::optional<std::string> errorMessage_;
  std::optional<FailedConnect> failedConnect_;
  bool isConnecting_ = false;
  std::atomic<std::uint64_t> connectAttempt_{0};  // advanced by every begun or abandoned attempt (main actor)
  std::optional<DataSourceSession> dataSourceSession_;
  std::vector<CollectionRef> collections_;
  std::optional<KeyValueSession> keyValueSession_;
  std::optional<std::string> selectedCollectionID_;
  std::map<Uuid, std::shared_future<void>> pendingSecretClones_;
  std::optional<HostKeyChange> hostKeyChange_;
  std::optional<Uuid> retryProfileID_;
};

}  // namespace orvel
