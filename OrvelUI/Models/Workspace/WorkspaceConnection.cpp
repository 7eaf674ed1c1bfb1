// The SQL connection lifecycle: connecting from a profile or a file, emptying and
// refilling the tabs, loading objects, the changed SSH host key, closing.
#include <algorithm>
#include <utility>

#include "OrvelCore/DiagnosticLog.h"
#include "OrvelCore/QueryService.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"
#include "OrvelUI/Models/Workspace/WorkspaceTabs.h"

namespace orvel {
namespace {

using SecretKind = KeychainService::SecretKind;

// How long Disconnect waits for a server to answer the rollback of an open transaction
// before it closes the connection regardless.
constexpr std::chrono::milliseconds kDisconnectRollbackLimit{5000};

// Opens, replaces and closes the window's connection while keeping its state on one thread. Slow
// work such as reading secrets, connecting and listing objects runs off the main actor and hands
// back a function that applies the result. Each attempt takes a number from connectAttempt_, and a
// result whose number has been overtaken is closed and not shown. The open session is replaced
// only once the new one has its objects, after which the tabs are reset and refilled.
// Disconnecting clears the window at once and closes the sessions behind it.
bool isProductionProfile(const ConnectionProfile& profile) { return profile.envColor == "production"; }

// A SQLite file that could not be opened is named in the message, so the user knows which.
std::string fileOpenFailure(const ConnectionConfig& config, const std::string& failure) {
  // Failures of other engines, and those without a file path, pass through unchanged.
  if (config.driver != DriverID::sqlite || !config.filePath || config.filePath->empty()) return failure;
  std::string name = std::filesystem::path(*config.filePath).filename().string();
  if (failure.find("file is not a database") != std::string::npos)
    return "\u201C" + name + "\u201D is not a SQLite database (" + *config.filePath + ").";
  return "\u201C" + name + "\u201D could not be opened: " + failure;
}

// The log keeps which engine and profile, never a host, a name, a value or a secret; a
// failure keeps its kind alone.
std::string logDetail(const std::string& driver, const std::optional<Uuid>& profileID) {
  // An empty driver, which openDriver returns when it finds neither a profile nor an SQL session,
  // is logged as "unknown".
  std::string detail = "driver=" + (driver.empty() ? std::string("unknown") : driver);
  detail += " profile=" + (profileID ? profileID->uppercaseString() : std::string("none"));
  return detail;
}

// The kind of a failure, from the start every error's description has; never the server's
// own text, which may name the database user or the client's address.
std::string failureKind(const std::string& failure) {
  static constexpr std::pair<std::string_view, std::string_view> kinds[] = {
      {"Connection failed", "connectionFailed"}, {"Connection lost", "connectionLost"},
      {"Query failed", "queryFailed"},           {"Unsupported", "unsupported"},
      {"Not connected", "notConnected"},         {"Query cancelled", "cancelled"},
  };
  // A text starting with "Query failed" is logged as queryFailed. Text that starts in no listed
  // way becomes "other", so nothing of it reaches the log.
  for (const auto& [prefix, kind] : kinds)
    if (failure.starts_with(prefix)) return std::string(kind);
  return "other";
}

}  // namespace

WorkspaceConnection::WorkspaceConnection(WorkspaceContext& context, WorkspaceTabs& tabs)
    : context_(context), tabs_(tabs) {}

// The single selection follows the set: its first id in sort order becomes both the selected
// object and the selected collection. Selecting "b" and "a" therefore gives "a", not the one
// clicked last, and an empty set clears both.
void WorkspaceConnection::setSelectedObjectIDs(std::set<std::string> ids) {
  setOnChange(selectedObjectIDs_, std::move(ids), WorkspaceProperty::selectedObjectIDs);
  std::optional<std::string> first;
  if (!selectedObjectIDs_.empty()) first = *selectedObjectIDs_.begin();
  setOnChange(selectedObjectID_, first, WorkspaceProperty::selectedObjectID);
  setOnChange(selectedCollectionID_, first, WorkspaceProperty::selectedCollectionID);
}

// Changes the single selection alone and leaves selectedObjectIDs_ as it is.
void WorkspaceConnection::setSelectedObjectID(std::optional<std::string> id) {
  setOnChange(selectedObjectID_, std::move(id), WorkspaceProperty::selectedObjectID);
}

void WorkspaceConnection::setSelectedCollectionID(std::optional<std::string> id) {
  setOnChange(selectedCollectionID_, std::move(id), WorkspaceProperty::selectedCollectionID);
}

// Claims the one connecting slot. A caller that gets true must see to it that finishConnecting or
// abandonConnect runs later, because isConnecting_ turns away further attempts until then.
bool WorkspaceConnection::beginConnect() {
  if (isConnecting_) return false;
  // The new number also marks results still on their way from earlier attempts as overtaken.
  ++connectAttempt_;
  setOnChange(isConnecting_, true, WorkspaceProperty::isConnecting);
  dismissConnectError();
  return true;
}

// Both fields describe the same failure, so they are cleared together.
void WorkspaceConnection::dismissConnectError() {
  setOnChange(errorMessage_, std::optional<std::string>(), WorkspaceProperty::errorMessage);
  setOnChange(failedConnect_, std::optional<FailedConnect>(), WorkspaceProperty::failedConnect);
}

// Looked up in the current list on each call, so a profile deleted since the failure gives
// nullopt, as does a failed file, which has no profile.
std::optional<ConnectionProfile> WorkspaceConnection::failedProfile() const {
  if (!failedConnect_ || !failedConnect_->profileID) return std::nullopt;
  for (const auto& profile : profiles_)
    if (profile.id == *failedConnect_->profileID) return profile;
  return std::nullopt;
}

// The active profile's own driver id comes first. The session answers for a file opened without a
// profile, and the result is empty when neither is there.
std::string WorkspaceConnection::openDriver() const {
  auto profile = std::find_if(profiles_.begin(), profiles_.end(),
                              [&](const ConnectionProfile& p) { return activeProfileID_ && p.id == *activeProfileID_; });
  if (profile != profiles_.end()) return profile->driverID;
  if (session_) return std::string(rawValue(session_->config.driver));
  return {};
}

void WorkspaceConnection::logConnected(const std::string& driver, const std::optional<Uuid>& profileID) {
  DiagnosticLog::shared().event("workspace connected", logDetail(driver, profileID));
}

void WorkspaceConnection::logConnectFailed(const std::string& driver, const std::optional<Uuid>& profileID,
                                           const std::string& failure) {
  DiagnosticLog::shared().event("workspace connect failed",
                                logDetail(driver, profileID) + " error=" + failureKind(failure));
}

// Has to run before the session and profile fields are cleared, since it reads them to name the
// driver.
void WorkspaceConnection::logDisconnected() {
  if (hasOpenSession()) DiagnosticLog::shared().event("workspace disconnected", logDetail(openDriver(), activeProfileID_));
}

void WorkspaceConnection::abandonConnect() {
  if (!isConnecting_) return;
  // Moving the counter on makes the running attempt recognise itself as overtaken: if it holds 4,
  // the counter now says 5, and its late result is dropped. The slot is free at once, without
  // waiting for the server.
  ++connectAttempt_;
  setOnChange(isConnecting_, false, WorkspaceProperty::isConnecting);
  DiagnosticLog::shared().event("workspace connect abandoned");
}

void WorkspaceConnection::finishConnecting(const Done& done) {
  setOnChange(isConnecting_, false, WorkspaceProperty::isConnecting);
  if (done) done();
}

// Starts an attempt, or carries on one the caller began with beginConnect when alreadyBegun is
// true. If another attempt holds the slot, the call returns without running done.
void WorkspaceConnection::connect(const ConnectionProfile& profile, bool alreadyBegun, Done done) {
  if (!alreadyBegun && !beginConnect()) return;
  auto driver = profile.driver();
  // Read after beginConnect has raised the counter, so this is the number of this attempt and not
  // of the one before.
  const auto attempt = connectAttempt_.load();
  // An overtaken attempt runs its done but leaves isConnecting_ alone, because by then that flag
  // may belong to a newer attempt.
  auto finish = [this, done, attempt] {
    if (!isAbandoned(attempt)) return finishConnecting(done);
    if (done) done();
  };
  // A profile whose driver is not recognised skips the switch and takes the SQL path below. The
  // other two families are told that the attempt has already begun.
  if (driver) {
    switch (ConnectionManager::family(*driver)) {
      case SessionFamily::dataSource: return connectDataSource(profile, true, finish);
      case SessionFamily::keyValue: return connectKeyValue(profile, true, finish);
      case SessionFamily::sql: break;
    }
  }

  // Looked up before leaving this thread, so the worker gets its own future and does not read the
  // map of pending copies.
  auto pendingCopy = pendingSecretCopy(profile.id);
  auto secrets = context_.secrets();
  // Reading the secrets may have to wait for a copy still under way, which would otherwise freeze
  // the window.
  context_.offMain([this, profile, pendingCopy, secrets, finish, attempt]() -> std::function<void()> {
    auto config = profileConfig(profile, pendingCopy, *secrets);
    return [this, profile, config, finish, attempt] {
      if (isAbandoned(attempt)) return finish();
      // The attempt is passed on as already begun. Otherwise open would find the slot taken by
      // this very attempt and return.
      open(config, profile.id, isProductionProfile(profile), profile.historyEnabled, true, finish);
    };
  });
}

// With no copy under way the result is a default future, whose valid() is false. Callers must test
// that before waiting.
std::shared_future<void> WorkspaceConnection::pendingSecretCopy(const Uuid& profileID) const {
  auto it = pendingSecretClones_.find(profileID);
  return it == pendingSecretClones_.end() ? std::shared_future<void>() : it->second;
}

ConnectionConfig WorkspaceConnection::profileConfig(const ConnectionProfile& profile,
                                                   const std::shared_future<void>& pendingCopy,
                                                   SecretsProvider& secrets) {
  // A profile's secrets may still be being copied, and reading before the copy ends could find
  // them missing. wait() does not rethrow an exception from the copy, so the reads go ahead either
  // way.
  if (pendingCopy.valid()) pendingCopy.wait();
  auto password = secrets.readPassword(SecretKind::database, profile.id);
  auto sshPassword = secrets.readPassword(SecretKind::ssh, profile.id);
  auto passphrase = secrets.readPassword(SecretKind::sshPassphrase, profile.id);
  std::optional<std::string> apiKey;
  // The API key is looked up for Elasticsearch profiles alone; the other drivers get none.
  if (profile.driver() == DriverID::elasticsearch)
    apiKey = secrets.readPassword(SecretKind::elasticsearchAPIKey, profile.id);
  return profile.makeConfig(password, sshPassword, passphrase, apiKey);
}

void WorkspaceConnection::openSQLiteFile(const std::filesystem::path& file, bool alreadyBegun, Done done) {
  // A file opened this way has no profile, is not treated as production and has its history
  // recorded.
  open(ConnectionConfig::sqlite(file.string()), std::nullopt, false, true, alreadyBegun, std::move(done));
}

// Closes whichever of the three are present. Callers in this file run it detached, as closing may
// have to wait for a server.
void WorkspaceConnection::closeSessions(const std::optional<Session>& sql,
                                       const std::optional<DataSourceSession>& dataSource,
                                       const std::optional<KeyValueSession>& keyValue) {
  auto& manager = ConnectionManager::shared();
  if (sql) manager.close(sql->id);
  if (dataSource) manager.close(dataSource->id);
  if (keyValue) manager.close(keyValue->id);
}

void WorkspaceConnection::dropAbandoned(const std::optional<Session>& sql,
                                       const std::optional<DataSourceSession>& dataSource,
                                       const std::optional<KeyValueSession>& keyValue, const Done& done) {
  // The sessions are captured by value, so the closing does not depend on the caller's variables.
  // No thread is started when there is nothing to close.
  if (sql || dataSource || keyValue) runDetached([=] { closeSessions(sql, dataSource, keyValue); });
  if (done) done();
}

// Connects and lists the objects on a worker, then applies the outcome in the function it returns.
// The attempt number is checked before connecting, before listing and before applying, since a
// newer choice can arrive at each of these points.
void WorkspaceConnection::open(const ConnectionConfig& config, std::optional<Uuid> profileID, bool isProduction,
                              bool recordHistory, bool alreadyBegun, Done done) {
  if (!alreadyBegun && !beginConnect()) return;
  const auto attempt = connectAttempt_.load();
  // The file path is kept just for attempts without a profile; with one, the profile id is enough
  // to identify what failed.
  const FailedConnect attempted{profileID, profileID ? std::nullopt : config.filePath};
  const std::string driver(rawValue(config.driver));
  KnownHostsStore* hosts = &context_.knownHosts();
  auto sink = context_.snapshotSink();
  context_.offMain([=, this]() -> std::function<void()> {
    // A later choice came before this thread ran (a burst of files handed to the window):
    // nothing is opened for this one.
    if (isAbandoned(attempt)) return [done] { dropAbandoned(std::nullopt, std::nullopt, std::nullopt, done); };
    // The session open now stays until the new one is there with its objects: a wrong
    // password, a file that is no database or a server that does not answer must not cost
    // the user the connection they work in.
    std::optional<Session> opened;
    std::shared_ptr<SchemaCatalog> catalog;
    std::vector<SchemaObject> objects;
    std::optional<DriverError> driverError;
    std::string failure;
    try {
      opened = ConnectionManager::shared().open(config, profileID, isProduction, recordHistory, hosts);
      // Nor are the objects of one superseded meanwhile read and recorded in the store, where
      // the attempts of a burst would wait on each other's writes.
      if (!isAbandoned(attempt)) {
        catalog = std::make_shared<SchemaCatalog>(*opened, sink);
        // Listing sits in the same try as connecting, so a server that accepts the login but
        // cannot list its objects counts as a failed connection.
        objects = catalog->objects(true);
      }
    } catch (const DriverError& e) {
      driverError = e;
      failure = e.description();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty() || !opened) {
      // The session cannot be used without its objects; do not leave it registered.
      if (opened) ConnectionManager::shared().close(opened->id);
      opened.reset();
      failure = fileOpenFailure(config, failure);
    }
    return [=, this] {
      // This check must come first: an attempt overtaken during the connect has a session but no
      // catalog, and would otherwise be installed in that state.
      if (isAbandoned(attempt)) return dropAbandoned(opened, std::nullopt, std::nullopt, done);
      if (!opened) {
        // The driver's own description is logged, because failureKind goes by its opening words
        // and fileOpenFailure has put the file name in front of them.
        logConnectFailed(driver, profileID, driverError ? driverError->description() : failure);
        applyOpenFailure(failure, driverError, attempted);
        return finishConnecting(done);
      }
      // From here on the attempt has succeeded, so this is the first point at which the previous
      // connection is given up.
      replaceOpenSessions();
      setAlways(session_, opened, WorkspaceProperty::session);
      setOnChange(activeProfileID_, profileID, WorkspaceProperty::activeProfileID);
      setAlways(catalog_, catalog, WorkspaceProperty::catalog);
      // A fresh controller keeps the transaction state of the previous session from carrying over
      // to this one.
      setAlways(transaction_, TransactionController::make(), WorkspaceProperty::transaction);
      // The tabs are emptied before the profile's saved editors are restored below; the other way
      // round, the restored ones would be thrown away.
      tabs_.resetTabsAndPanes();
      tabs_.resetEditorCounter();
      setOnChange(selectedObjectID_, std::optional<std::string>(), WorkspaceProperty::selectedObjectID);
      tabs_.restoreEditorSessions(profileID);
      setOnChange(objects_, objects, WorkspaceProperty::objects);
      // Runs after the session, catalog and profile id are set, as it reads all three and does
      // nothing when one is absent.
      startPostRefreshWork();
      logConnected(driver, profileID);
      finishConnecting(done);
    };
  });
}

void WorkspaceConnection::applyOpenFailure(const std::string& message, const std::optional<DriverError>& error,
                                          const FailedConnect& attempted) {
  // While another connection is open, its session, objects and tabs stay untouched and just the
  // error is shown. The fields are cleared when nothing is open.
  if (!hasOpenSession()) {
    setAlways(session_, std::optional<Session>(), WorkspaceProperty::session);
    setOnChange(activeProfileID_, std::optional<Uuid>(), WorkspaceProperty::activeProfileID);
    setAlways(catalog_, std::shared_ptr<SchemaCatalog>(), WorkspaceProperty::catalog);
    setOnChange(objects_, std::vector<SchemaObject>(), WorkspaceProperty::objects);
    setOnChange(collections_, std::vector<CollectionRef>(), WorkspaceProperty::collections);
    tabs_.dropTabs();
  }
  setOnChange(errorMessage_, std::optional<std::string>(message), WorkspaceProperty::errorMessage);
  setOnChange(failedConnect_, std::optional<FailedConnect>(attempted), WorkspaceProperty::failedConnect);
  const auto& profileID = attempted.profileID;
  // A changed host key is offered for trust when the attempt had a profile, because the retry
  // looks that profile up by its id.
  if (error && error->kind() == DriverError::Kind::sshHostKeyChanged && profileID) {
    setOnChange(hostKeyChange_,
                std::optional<HostKeyChange>(HostKeyChange{error->host(), error->port(), error->storedFingerprint(),
                                                           error->presentedFingerprint()}),
                WorkspaceProperty::hostKeyChange);
    setOnChange(retryProfileID_, profileID, WorkspaceProperty::retryProfileID);
  }
}

// Reads the objects again through the current catalog. The text given to done is the failure, and
// nullopt means success or that there was no catalog to read.
void WorkspaceConnection::refreshObjects(TextDone done) {
  auto catalog = catalog_;
  if (!catalog) {
    if (done) done(std::nullopt);
    return;
  }
  context_.offMain([this, catalog, done]() -> std::function<void()> {
    std::optional<std::vector<SchemaObject>> objects;
    std::string failure;
    try {
      objects = catalog->objects(true);
    } catch (const DriverError& e) {
      failure = e.description();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return [this, catalog, objects, failure, done] {
      // A catalogue replaced meanwhile (reconnect, disconnect) no longer speaks for the window.
      if (catalog != catalog_) {
        // The window keeps its newer objects, but the caller still hears how its own read ended.
        if (done) done(objects ? std::nullopt : std::optional<std::string>(failure));
        return;
      }
      if (!objects) {
        // After a failed read the previous list stays on show.
        if (done) done(failure);
        return;
      }
      setOnChange(objects_, *objects, WorkspaceProperty::objects);
      // A table tab whose table was dropped or renamed says so instead of posing as current.
      // One whose columns changed (a designer's rename) reads its rows under the new header.
      for (const auto& open : tabs_.tabs()) {
        if (auto table = open.table()) {
          table->followObjects(objects_);
          if (session()) table->followSchema(*session(), catalog_);
        }
      }
      startPostRefreshWork();
      if (done) done(std::nullopt);
    };
  });
}

void WorkspaceConnection::startPostRefreshWork() {
  auto intelligence = context_.services().schemaIntelligence;
  if (!intelligence || !session_ || !catalog_ || !activeProfileID_ || !context_.store()) return;
  // The detached tasks work on these copies, so a disconnect or a new connection can change the
  // fields while they run.
  auto session = *session_;
  auto catalog = catalog_;
  auto store = context_.store();
  auto profileID = *activeProfileID_;
  runDetached([intelligence, session, catalog, store, profileID] {
    // The graph harvest is skipped on production sessions, while the daily review below is called
    // for these too.
    if (!session.isProduction) intelligence->harvestGraph(session, *catalog, *store, profileID);
  });
  runDetached([intelligence, session, store, profileID] {
    intelligence->maybeGenerateDailyReview(session, *store, profileID);
  });
}

// Tests a configuration without taking the connecting slot or changing the window's session, so it
// can run beside an open connection.
void WorkspaceConnection::testConnection(const ConnectionConfig& config, Handler<ConnectionTestReport> done) {
  KnownHostsStore* hosts = &context_.knownHosts();
  context_.offMain([config, hosts, done]() -> std::function<void()> {
    auto report = ConnectionManager::shared().testReport(config, hosts);
    return [report, done] {
      if (done) done(report);
    };
  });
}

void WorkspaceConnection::testProfile(const ConnectionProfile& profile, const ConnectionSecrets& typed,
                                     Handler<ConnectionTestReport> done) {
  auto provider = context_.secrets();
  // Held weakly so that reading the secrets does not keep this object alive. If it is gone by
  // then, no test is run and done is not called.
  auto weak = context_.weak(this);
  context_.offMain([provider, profile, typed, done, weak]() -> std::function<void()> {
    auto secret = [&](const std::optional<std::string>& text, KeychainService::SecretKind kind) {
      // A secret supplied in the form wins over the stored one, so a profile can be tested with
      // changes not yet saved.
      return text ? text : provider->readPassword(kind, profile.id);
    };
    auto config =
        profile.makeConfig(secret(typed.dbPassword, KeychainService::SecretKind::database),
                           secret(typed.sshPassword, KeychainService::SecretKind::ssh),
                           secret(typed.sshPassphrase, KeychainService::SecretKind::sshPassphrase),
                           secret(typed.elasticsearchAPIKey, KeychainService::SecretKind::elasticsearchAPIKey));
    return [config, done, weak] {
      if (auto self = weak.lock()) self->testConnection(config, done);
    };
  });
}

void WorkspaceConnection::dismissHostKeyChange() {
  setOnChange(hostKeyChange_, std::optional<HostKeyChange>(), WorkspaceProperty::hostKeyChange);
  setOnChange(retryProfileID_, std::optional<Uuid>(), WorkspaceProperty::retryProfileID);
}

// Accepts the pending host key and returns the profile to reconnect with. If nothing is pending or
// the profile has been deleted, it returns nullopt and trusts nothing.
std::optional<ConnectionProfile> WorkspaceConnection::admitTrustChangedHostKey() {
  if (!hostKeyChange_ || !retryProfileID_) return std::nullopt;
  auto it = std::find_if(profiles_.begin(), profiles_.end(),
                         [&](const ConnectionProfile& p) { return p.id == *retryProfileID_; });
  if (it == profiles_.end()) return std::nullopt;
  auto profile = *it;
  // Must come before the dismissal, which clears the host, port and fingerprint used here.
  context_.knownHosts().trust(hostKeyChange_->host, hostKeyChange_->port, hostKeyChange_->presented);
  dismissHostKeyChange();
  return profile;
}

void WorkspaceConnection::trustChangedHostKeyAndReconnect(Done done) {
  auto profile = admitTrustChangedHostKey();
  if (!profile) {
    if (done) done();
    return;
  }
  // The new key is already recorded at this point, so the fresh attempt is checked against it.
  connect(*profile, false, std::move(done));
}

// Clears the window at once and leaves the closing to posted work, so a slow server does not hold
// up the user.
void WorkspaceConnection::disconnect() {
  // Goes first, so an attempt still running cannot install its session after the window has been
  // emptied.
  abandonConnect();
  dismissConnectError();
  logDisconnected();
  // Copies for the posted closures, which run after the fields below have been reset.
  auto sql = session_;
  auto transaction = transaction_;
  auto dataSource = dataSourceSession_;
  auto keyValue = keyValueSession_;

  if (sql) {
    MainActor::post([sql, transaction] {
      // Closed once: after the rollback, or when the server has not answered it in time
      // (closing the connection ends the server's transaction without a commit anyway).
      auto closed = std::make_shared<bool>(false);
      auto limit = std::make_shared<CancelHandle>();
      auto close = [sql, closed, limit] {
        // The rollback's callback and the time limit can both arrive here. The first sets the flag
        // and closes, and the second finds it set and returns.
        if (std::exchange(*closed, true)) return;
        limit->cancel();
        runDetached([sql] { ConnectionManager::shared().close(sql->id); });
      };
      if (transaction->isActive()) {
        *limit = MainActor::postDelayed(kDisconnectRollbackLimit, close);
        transaction->rollback(*sql, [close](bool) { close(); });
      } else {
        close();
      }
    });
  }
  if (dataSource || keyValue) {
    MainActor::post([dataSource, keyValue] {
      runDetached([dataSource, keyValue] { closeSessions(std::nullopt, dataSource, keyValue); });
    });
  }

  setAlways(session_, std::optional<Session>(), WorkspaceProperty::session);
  setAlways(dataSourceSession_, std::optional<DataSourceSession>(), WorkspaceProperty::dataSourceSession);
  setAlways(keyValueSession_, std::optional<KeyValueSession>(), WorkspaceProperty::keyValueSession);
  setOnChange(activeProfileID_, std::optional<Uuid>(), WorkspaceProperty::activeProfileID);
  setAlways(catalog_, std::shared_ptr<SchemaCatalog>(), WorkspaceProperty::catalog);
  // The old controller lives on in the posted closure until its rollback is done, while the window
  // starts with a new one.
  setAlways(transaction_, TransactionController::make(), WorkspaceProperty::transaction);
  setOnChange(objects_, std::vector<SchemaObject>(), WorkspaceProperty::objects);
  setOnChange(collections_, std::vector<CollectionRef>(), WorkspaceProperty::collections);
  // Work in the tabs is stopped while they still exist. The copied session is passed because
  // session_ is already empty here.
  for (const auto& tab : tabs_.tabs()) tabs_.stopTabWork(tab, sql);
  tabs_.resetTabsAndPanes();
  setOnChange(selectedObjectID_, std::optional<std::string>(), WorkspaceProperty::selectedObjectID);
  setOnChange(selectedCollectionID_, std::optional<std::string>(), WorkspaceProperty::selectedCollectionID);
}

// Cancels on the connection itself and then in the active tab, where a table's buffer or an
// editor's run has its own cancelling. Work in other tabs is not addressed separately.
void WorkspaceConnection::cancelCurrentQuery() {
  if (session_ && session_->connection) session_->connection->cancelCurrentQuery();
  auto active = tabs_.activeTab();
  if (!active) return;
  if (auto table = active->table()) table->buffer->cancel();
  if (auto editor = active->editor()) editor->cancel(session_ ? &*session_ : nullptr);
}

bool WorkspaceConnection::isSessionBroken() const { return session_ && QueryService::isBroken(*session_); }

// Prefers the active profile as it is in the list now, so edited settings take effect. An SQLite
// file without a profile is opened again by its path. In the remaining cases, such as having no
// SQL session, done simply runs.
void WorkspaceConnection::reconnect(Done done) {
  if (session_ && activeProfileID_) {
    for (const auto& profile : profiles_)
      if (profile.id == *activeProfileID_) return connect(profile, false, std::move(done));
  }
  if (session_ && session_->config.driver == DriverID::sqlite && session_->config.filePath)
    return openSQLiteFile(*session_->config.filePath, false, std::move(done));
  if (done) done();
}

// Judged by the active profile's current colour, so a change to the profile counts without
// reconnecting. A connection without a profile is not production.
bool WorkspaceConnection::isProductionSession() const {
  if (!activeProfileID_) return false;
  for (const auto& profile : profiles_) {
    if (profile.id == *activeProfileID_) return isProductionProfile(profile);
  }
  return false;
}

std::string WorkspaceConnection::connectionTitle() const {
  static const std::string dash = " \u2014 ";
  if (session_) return session_->config.name + dash + session_->driverDisplayName;
  if (dataSourceSession_) return dataSourceSession_->displayName + dash + dataSourceSession_->driverDisplayName;
  if (keyValueSession_) return keyValueSession_->displayName + dash + keyValueSession_->driverDisplayName;
  return "DizuvAD";
}

// Reloads in a fixed order: the catalog is invalidated on a worker, then the objects are read,
// then the collections, and done runs at the end.
void WorkspaceConnection::refreshSchema(Done done) {
  auto self = context_.share(this);
  MainActor::post([self, done] {
    auto catalog = self->catalog_;
    // The result of the object read is ignored, so a failure there does not stop the collections
    // from being reloaded. Their own failure is not passed to done either.
    auto reloadCollections = [self, done](std::optional<std::string>) {
      self->refreshCollections([done](std::optional<std::string>) {
        if (done) done();
      });
    };
    // Without a catalog there are no SQL objects to read, so the collections are reloaded straight
    // away.
    if (!catalog) return reloadCollections(std::nullopt);
    runDetached([self, catalog, reloadCollections] {
      // Has to finish before refreshObjects is posted, so that the new read does not start on a
      // catalog still to be invalidated.
      catalog->invalidate();
      MainActor::post([self, reloadCollections] { self->refreshObjects(reloadCollections); });
    });
  });
}

}  // namespace orvel
