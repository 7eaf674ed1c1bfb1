// Connecting to document, search, vector and key-value sources through the Core session
// layer, and reloading the collections of the open one.
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"
#include "OrvelUI/Models/Workspace/WorkspaceTabs.h"

namespace orvel {

void WorkspaceConnection::connectDataSource(const ConnectionProfile& profile, bool alreadyBegun, Done done) {
  if (!alreadyBegun && !beginConnect()) return;
  const auto attempt = connectAttempt_;
  auto oldSQL = session_;
  auto oldDataSource = dataSourceSession_;
  auto oldKeyValue = keyValueSession_;
  auto pendingCopy = pendingSecretCopy(profile.id);
  auto secrets = context_.secrets();
  KnownHostsStore* hosts = &context_.knownHosts();
  context_.offMain([=, this]() -> std::function<void()> {
    closeSessions(oldSQL, oldDataSource, oldKeyValue);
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
      if (opened) manager.close(opened->id);
      opened.reset();
    }
    return [=, this] {
      if (isAbandoned(attempt)) return dropAbandoned(std::nullopt, opened, std::nullopt, done);
      setAlways(session_, std::optional<Session>(), WorkspaceProperty::session);
      setAlways(keyValueSession_, std::optional<KeyValueSession>(), WorkspaceProperty::keyValueSession);
      setAlways(catalog_, std::shared_ptr<SchemaCatalog>(), WorkspaceProperty::catalog);
      setOnChange(objects_, std::vector<SchemaObject>(), WorkspaceProperty::objects);
      setAlways(dataSourceSession_, opened, WorkspaceProperty::dataSourceSession);
      setOnChange(activeProfileID_, opened ? std::optional<Uuid>(profile.id) : std::nullopt,
                  WorkspaceProperty::activeProfileID);
      setOnChange(collections_, listed, WorkspaceProperty::collections);
      if (opened) {
        tabs_.resetTabsAndPanes();
        setOnChange(selectedCollectionID_, std::optional<std::string>(), WorkspaceProperty::selectedCollectionID);
      } else {
        setOnChange(errorMessage_, std::optional<std::string>(failure), WorkspaceProperty::errorMessage);
      }
      finishConnecting(done);
    };
  });
}

void WorkspaceConnection::connectKeyValue(const ConnectionProfile& profile, bool alreadyBegun, Done done) {
  if (!alreadyBegun && !beginConnect()) return;
  const auto attempt = connectAttempt_;
  auto oldSQL = session_;
  auto oldDataSource = dataSourceSession_;
  auto oldKeyValue = keyValueSession_;
  auto pendingCopy = pendingSecretCopy(profile.id);
  auto secrets = context_.secrets();
  KnownHostsStore* hosts = &context_.knownHosts();
  context_.offMain([=, this]() -> std::function<void()> {
    closeSessions(oldSQL, oldDataSource, oldKeyValue);
    std::optional<KeyValueSession> opened;
    std::string failure;
    try {
      auto config = profileConfig(profile, pendingCopy, *secrets);
      opened = ConnectionManager::shared().openKeyValue(config, profile.id, profile.envColor == "production", hosts);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return [=, this] {
      if (isAbandoned(attempt)) return dropAbandoned(std::nullopt, std::nullopt, opened, done);
      setAlways(session_, std::optional<Session>(), WorkspaceProperty::session);
      setAlways(dataSourceSession_, std::optional<DataSourceSession>(), WorkspaceProperty::dataSourceSession);
      setAlways(catalog_, std::shared_ptr<SchemaCatalog>(), WorkspaceProperty::catalog);
      setOnChange(objects_, std::vector<SchemaObject>(), WorkspaceProperty::objects);
      setOnChange(collections_, std::vector<CollectionRef>(), WorkspaceProperty::collections);
      setAlways(keyValueSession_, opened, WorkspaceProperty::keyValueSession);
      setOnChange(activeProfileID_, opened ? std::optional<Uuid>(profile.id) : std::nullopt,
                  WorkspaceProperty::activeProfileID);
      if (opened) {
        tabs_.resetTabsAndPanes();
      } else {
        setOnChange(errorMessage_, std::optional<std::string>(failure), WorkspaceProperty::errorMessage);
      }
      finishConnecting(done);
    };
  });
}

void WorkspaceConnection::refreshCollections(TextDone done) {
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
        if (done) done(failure);
        return;
      }
      if (dataSourceSession_ && dataSourceSession_->connection == connection) {
        setOnChange(collections_, *listed, WorkspaceProperty::collections);
      }
      if (done) done(std::nullopt);
    };
  });
}

}  // namespace orvel
