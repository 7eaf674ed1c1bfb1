// Connecting to document, search, vector and key-value sources through the Core session
// layer, and reloading the collections of the open one.
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"
#include "OrvelUI/Models/Workspace/WorkspaceTabs.h"

namespace orvel {

// Opens a profile's data-source or key-value session away from the caller, swaps it in for
// whatever was open, and reloads the collection list on request. Both connect paths gather their
// inputs first, do the blocking open inside offMain, and return a closure that updates the
// workspace state. That closure checks the attempt number taken at the start, then reports a
// failure or calls replaceOpenSessions and stores the new session, in that order. A failed attempt
// therefore never reaches the code that closes the session already open.
void WorkspaceConnection::connectDataSource(const ConnectionProfile& profile, bool alreadyBegun, Done done) {
  if (!alreadyBegun && !beginConnect()) return;
  const auto attempt = connectAttempt_.load();
  auto pendingCopy = pendingSecretCopy(profile.id);
  auto secrets = context_.secrets();
  KnownHostsStore* hosts = &context_.knownHosts();
  context_.offMain([=, this]() -> std::function<void()> {
    // The session open now stays until the new one is there (see open()).
    auto& manager = ConnectionManager::shared();
    std::optional<DataSourceSession> opened;
    std::vector<CollectionRef> listed;
    std::string failure;
    try {
      auto config = profileConfig(profile, pendingCopy, *secrets);
      opened = manager.openDataSource(config, profile.id, profile.envColor == "production", hosts);
      listed = opened->connection->listCollections();
    } catch (const std::exception& e) {
      failure = e.what();
      // Listing can throw after the open succeeded. The new session is then closed here and
      // cleared, so the closure below takes the failure path instead of publishing a session
      // without its collections.
      if (opened) manager.close(opened->id);
      opened.reset();
    }
    return [=, this] {
      // Tested before the failure, so an abandoned attempt goes to dropAbandoned whether or not it
      // opened anything, and its error is not reported as this profile's failure.
      if (isAbandoned(attempt)) return dropAbandoned(std::nullopt, opened, std::nullopt, done);
      if (!opened) return failProfileAttempt(profile, failure, done);
      // Has to come before the new session is stored: it closes and clears whatever
      // dataSourceSession_ holds.
      replaceOpenSessions();
      logConnected(profile.driverID, profile.id);
      setAlways(dataSourceSession_, opened, WorkspaceProperty::dataSourceSession);
      setOnChange(activeProfileID_, std::optional<Uuid>(profile.id), WorkspaceProperty::activeProfileID);
      setOnChange(collections_, listed, WorkspaceProperty::collections);
      tabs_.resetTabsAndPanes();
      setOnChange(selectedCollectionID_, std::optional<std::string>(), WorkspaceProperty::selectedCollectionID);
      finishConnecting(done);
    };
  });
}

void WorkspaceConnection::connectKeyValue(const ConnectionProfile& profile, bool alreadyBegun, Done done) {
  if (!alreadyBegun && !beginConnect()) return;
  const auto attempt = connectAttempt_.load();
  auto pendingCopy = pendingSecretCopy(profile.id);
  auto secrets = context_.secrets();
  KnownHostsStore* hosts = &context_.knownHosts();
  context_.offMain([=, this]() -> std::function<void()> {
    std::optional<KeyValueSession> opened;
    std::string failure;
    try {
      auto config = profileConfig(profile, pendingCopy, *secrets);
      // The open is the only step that yields a session and nothing after it can throw here, so
      // the catch has no session to close.
      opened = ConnectionManager::shared().openKeyValue(config, profile.id, profile.envColor == "production", hosts);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return [=, this] {
      if (isAbandoned(attempt)) return dropAbandoned(std::nullopt, std::nullopt, opened, done);
      if (!opened) return failProfileAttempt(profile, failure, done);
      replaceOpenSessions();
      logConnected(profile.driverID, profile.id);
      setAlways(keyValueSession_, opened, WorkspaceProperty::keyValueSession);
      setOnChange(activeProfileID_, std::optional<Uuid>(profile.id), WorkspaceProperty::activeProfileID);
      tabs_.resetTabsAndPanes();
      finishConnecting(done);
    };
  });
}

void WorkspaceConnection::failProfileAttempt(const ConnectionProfile& profile, const std::string& failure,
                                             const Done& done) {
  logConnectFailed(profile.driverID, profile.id, failure);
  applyOpenFailure(failure, std::nullopt, FailedConnect{profile.id, std::nullopt});
  finishConnecting(done);
}

void WorkspaceConnection::replaceOpenSessions() {
  logDisconnected();  // the profile switched from
  auto sql = session_;
  auto transaction = transaction_;
  // An active transaction is rolled back first and its session closed from the callback, whatever
  // the rollback's result. The callback holds its own copy; resetting the local one keeps the
  // general close below from closing the same session twice.
  if (sql && transaction->isActive()) {
    transaction->rollback(*sql, [sql](bool) { runDetached([sql] { closeSessions(sql, std::nullopt, std::nullopt); }); });
    sql.reset();
  }
  // Passes session_ rather than the local copy, which may have just been reset, and so has to run
  // before session_ is cleared below.
  for (const auto& tab : tabs_.tabs()) tabs_.stopTabWork(tab, session_);
  runDetached([sql, dataSource = dataSourceSession_, keyValue = keyValueSession_] {
    closeSessions(sql, dataSource, keyValue);
  });
  setAlways(session_, std::optional<Session>(), WorkspaceProperty::session);
  setAlways(dataSourceSession_, std::optional<DataSourceSession>(), WorkspaceProperty::dataSourceSession);
  setAlways(keyValueSession_, std::optional<KeyValueSession>(), WorkspaceProperty::keyValueSession);
  setAlways(catalog_, std::shared_ptr<SchemaCatalog>(), WorkspaceProperty::catalog);
  setAlways(transaction_, TransactionController::make(), WorkspaceProperty::transaction);
  setOnChange(objects_, std::vector<SchemaObject>(), WorkspaceProperty::objects);
  setOnChange(collections_, std::vector<CollectionRef>(), WorkspaceProperty::collections);
}

void WorkspaceConnection::refreshCollections(TextDone done) {
  // Having no data-source session counts as success with nothing to do, not as an error.
  if (!dataSourceSession_) {
    if (done) done(std::nullopt);
    return;
  }
  auto connection = dataSourceSession_->connection;
  context_.offMain([this, connection, done]() -> std::function<void()> {
    std::optional<std::vector<CollectionRef>> listed;
    std::string failure;
    try {
      listed = connection->listCollections();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return [this, connection, listed, failure, done] {
      if (!listed) {
        // The list shown before stays in place when the reload fails.
        if (done) done(failure);
        return;
      }
      // Another session may have been opened while the listing ran. Its collections must not be
      // overwritten by a list from the earlier connection, so a late result is dropped, though
      // done still reports success.
      if (dataSourceSession_ && dataSourceSession_->connection == connection) {
        setOnChange(collections_, *listed, WorkspaceProperty::collections);
      }
      if (done) done(std::nullopt);
    };
  });
}

}  // namespace orvel
