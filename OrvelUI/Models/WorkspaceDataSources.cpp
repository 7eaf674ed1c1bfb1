// Document, search, vector and key-value sessions: connecting, the connection test,
// collections, the write gate, the key-value browser's five operations and the users of
// a data source.
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "OrvelDataSourceKit/DataSourceRegistry.h"
#include "OrvelKeyValueKit/KeyValueRegistry.h"
#include "OrvelTunnel/SSHTunnel.h"
#include "OrvelUI/Models/WorkspaceViewModel.h"

namespace orvel {
namespace {

using SecretKind = KeychainService::SecretKind;

const std::string noConnection = "No connection";

std::string describe(const std::exception& e) {
  if (auto d = dynamic_cast<const DataSourceError*>(&e)) return d->description();
  if (auto d = dynamic_cast<const DriverError*>(&e)) return d->description();
  return e.what();
}

int defaultTunnelPort(DriverID driver) {
  switch (driver) {
    case DriverID::redis: return 6379;
    case DriverID::qdrant: return 6333;
    case DriverID::elasticsearch: return 9200;
    default: return 27017;
  }
}

struct Endpoint {
  ConnectionConfig config;
  std::shared_ptr<Tunnel> tunnel;
};

// The configuration to connect with: through an SSH tunnel on 127.0.0.1 when asked for.
Endpoint prepareEndpoint(const ConnectionConfig& config, KnownHostsStore& knownHosts) {
  if (!config.ssh) return {config, nullptr};
  if (!config.host) throw DataSourceError::connectionFailed("Missing host");
  int port = config.port.value_or(defaultTunnelPort(config.driver));
  auto tunnel = SSHTunnel::open(*config.ssh, *config.host, port, knownHosts);
  return {config.replacingEndpoint("127.0.0.1", tunnel->localPort()), tunnel};
}

// A decimal number with an optional sign; 0 for anything else.
int databaseNumber(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  const char* begin = text->c_str();
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(begin, &end, 10);
  bool digitsOnly = *end == '\0' && end != begin && !std::isspace(static_cast<unsigned char>(*begin));
  if (!digitsOnly || errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

std::string notRegistered(const std::string& driverText) { return "Driver " + driverText + " is not registered"; }

}  // namespace

void WorkspaceViewModel::connectDataSource(const ConnectionProfile& profile, bool alreadyBegun, Done done) {
  if (!alreadyBegun && !beginConnect()) return;
  const auto attempt = connectAttempt_;
  auto oldSQL = session_;
  auto oldDataSource = dataSourceSession_;
  auto oldKeyValue = keyValueSession_;
  auto parsed = profile.driver();
  auto driver = parsed ? DataSourceRegistry::driverType(*parsed) : nullptr;
  auto secrets = secrets_;
  KnownHostsStore* hosts = &knownHosts();
  // A freshly duplicated profile's secrets may still be on their way to the keychain.
  std::shared_future<void> pendingCopy;
  if (auto it = pendingSecretClones_.find(profile.id); it != pendingSecretClones_.end()) pendingCopy = it->second;
  offMain([=, this]() -> std::function<void()> {
    if (pendingCopy.valid()) pendingCopy.wait();
    closeSessions(oldSQL, oldDataSource, oldKeyValue);
    std::optional<DataSourceSession> opened;
    std::vector<CollectionRef> listed;
    std::string failure;
    if (!driver) {
      failure = notRegistered(profile.driverID);
    } else {
      auto config = profile.makeConfig(secrets->readPassword(SecretKind::database, profile.id),
                                       secrets->readPassword(SecretKind::ssh, profile.id),
                                       secrets->readPassword(SecretKind::sshPassphrase, profile.id),
                                       secrets->readPassword(SecretKind::elasticsearchAPIKey, profile.id));
      std::shared_ptr<Tunnel> tunnel;
      std::shared_ptr<DataSourceConnection> connection;
      try {
        auto endpoint = prepareEndpoint(config, *hosts);
        tunnel = endpoint.tunnel;
        connection = driver->connect(endpoint.config);
        listed = connection->listCollections();
        opened = DataSourceSession{Uuid::random(), profile.id,   profile.envColor == "production",
                                   connection,     driver->kind(), driver->capabilities(),
                                   driver->displayName(),          profile.name,
                                   tunnel};
      } catch (const std::exception& e) {
        failure = describe(e);
        if (connection) connection->close();
        if (tunnel) tunnel->close();
      }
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
        resetTabsAndPanes();
        setOnChange(selectedCollectionID_, std::optional<std::string>(), WorkspaceProperty::selectedCollectionID);
      } else {
        setOnChange(errorMessage_, std::optional<std::string>(failure), WorkspaceProperty::errorMessage);
      }
      finishConnecting(done);
    };
  });
}

void WorkspaceViewModel::connectKeyValue(const ConnectionProfile& profile, bool alreadyBegun, Done done) {
  if (!alreadyBegun && !beginConnect()) return;
  const auto attempt = connectAttempt_;
  auto oldSQL = session_;
  auto oldDataSource = dataSourceSession_;
  auto oldKeyValue = keyValueSession_;
  auto parsed = profile.driver();
  auto driver = parsed ? KeyValueRegistry::driverType(*parsed) : nullptr;
  auto secrets = secrets_;
  KnownHostsStore* hosts = &knownHosts();
  // A freshly duplicated profile's secrets may still be on their way to the keychain.
  std::shared_future<void> pendingCopy;
  if (auto it = pendingSecretClones_.find(profile.id); it != pendingSecretClones_.end()) pendingCopy = it->second;
  offMain([=, this]() -> std::function<void()> {
    if (pendingCopy.valid()) pendingCopy.wait();
    closeSessions(oldSQL, oldDataSource, oldKeyValue);
    std::optional<KeyValueSession> opened;
    std::string failure;
    if (!driver) {
      failure = notRegistered(profile.driverID);
    } else {
      auto config = profile.makeConfig(secrets->readPassword(SecretKind::database, profile.id),
                                       secrets->readPassword(SecretKind::ssh, profile.id),
                                       secrets->readPassword(SecretKind::sshPassphrase, profile.id), std::nullopt);
      std::shared_ptr<Tunnel> tunnel;
      try {
        auto endpoint = prepareEndpoint(config, *hosts);
        tunnel = endpoint.tunnel;
        auto connection = driver->connect(endpoint.config);
        opened = KeyValueSession{Uuid::random(),        profile.id,   profile.envColor == "production",
                                 connection,            driver->capabilities(), driver->displayName(),
                                 profile.name,          databaseNumber(config.database), tunnel};
      } catch (const std::exception& e) {
        failure = describe(e);
        if (tunnel) tunnel->close();
      }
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
        resetTabsAndPanes();
      } else {
        setOnChange(errorMessage_, std::optional<std::string>(failure), WorkspaceProperty::errorMessage);
      }
      finishConnecting(done);
    };
  });
}

void WorkspaceViewModel::testDataSourceConnection(const ConnectionConfig& config, Handler<ConnectionTestReport> done) {
  // Opens a connection of the engine's family and hands back its ping and close.
  struct Probe {
    std::function<bool()> ping;
    std::function<void()> close;
  };
  std::function<Probe(const ConnectionConfig&)> open;
  if (auto driver = DataSourceRegistry::driverType(config.driver)) {
    open = [driver](const ConnectionConfig& c) {
      std::shared_ptr<DataSourceConnection> connection = driver->connect(c);
      return Probe{[connection] { return connection->ping(); }, [connection] { connection->close(); }};
    };
  } else if (auto keyValue = KeyValueRegistry::driverType(config.driver)) {
    open = [keyValue](const ConnectionConfig& c) {
      std::shared_ptr<KeyValueConnection> connection = keyValue->connect(c);
      return Probe{[connection] { return connection->ping(); }, [connection] { connection->close(); }};
    };
  }
  KnownHostsStore* hosts = &knownHosts();
  offMain([config, open, hosts, done]() -> std::function<void()> {
    using Step = ConnectionTestReport::Step;
    ConnectionTestReport report;
    auto timed = [&](Step step, const std::function<bool()>& work) {
      auto start = std::chrono::steady_clock::now();
      bool passed = work();
      report.steps.push_back({step, passed, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()});
      return passed;
    };
    if (!open) {
      report.errorMessage = notRegistered(std::string(rawValue(config.driver)));
    } else {
      Endpoint endpoint{config, nullptr};
      std::string failure;
      bool ready = true;
      if (config.ssh) {
        ready = timed(Step::tunnel, [&] {
          try {
            endpoint = prepareEndpoint(config, *hosts);
            return true;
          } catch (const std::exception& e) {
            failure = describe(e);
            return false;
          }
        });
      }
      std::optional<Probe> connection;
      if (ready) {
        ready = timed(Step::connect, [&] {
          try {
            connection = open(endpoint.config);
            return true;
          } catch (const std::exception& e) {
            failure = describe(e);
            return false;
          }
        });
      }
      if (ready) {
        bool answered = timed(Step::ping, [&] {
          try {
            return connection->ping();
          } catch (const std::exception&) {
            return false;
          }
        });
        if (!answered) failure = "Connection opened but ping failed";
        try {
          connection->close();
        } catch (const std::exception&) {
        }
        ready = answered;
      }
      if (endpoint.tunnel) endpoint.tunnel->close();
      if (!ready) report.errorMessage = failure;
    }
    return [report, done] {
      if (done) done(report);
    };
  });
}

void WorkspaceViewModel::refreshCollections(TextDone done) {
  if (!dataSourceSession_) {
    if (done) done(std::nullopt);
    return;
  }
  auto connection = dataSourceSession_->connection;
  offMain([this, connection, done]() -> std::function<void()> {
    std::optional<std::vector<CollectionRef>> listed;
    std::string failure;
    try {
      listed = connection->listCollections();
    } catch (const std::exception& e) {
      failure = describe(e);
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

void WorkspaceViewModel::openCollection(const CollectionRef& ref) {
  if (!dataSourceSession_) return;
  setOnChange(selectedCollectionID_, std::optional<std::string>(ref.id()), WorkspaceProperty::selectedCollectionID);
  setOnChange(selectedObjectID_, std::optional<std::string>(ref.id()), WorkspaceProperty::selectedObjectID);
  auto id = WorkspaceTab::collectionTabID(ref);
  if (tab(id)) return setActiveTab(id);
  auto state = CollectionTabState::make(ref, dataSourceSession_->kind, dataSourceSession_->connection);
  state->run();
  appendTab(state);
  setActiveTab(id);
}

void WorkspaceViewModel::createCollection(const CollectionRef& ref, const OrvelDocument& options, TextDone done) {
  if (!dataSourceSession_) {
    if (done) done(noConnection);
    return;
  }
  auto connection = dataSourceSession_->connection;
  offMain([this, connection, ref, options, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      connection->createCollection(ref, options);
    } catch (const std::exception& e) {
      failure = describe(e);
    }
    return [this, failure, done] {
      if (failure) {
        if (done) done(failure);
        return;
      }
      refreshCollections(done);
    };
  });
}

void WorkspaceViewModel::applyDataSourceWriteOutcome(const DataSourceChangeSet& change,
                                                     Handler<DataSourceWriteOutcome> done) {
  if (!dataSourceSession_) {
    if (done) done(DataSourceWriteOutcome::failed(noConnection));
    return;
  }
  auto connection = dataSourceSession_->connection;
  auto level = DataSourceDangerGuard::classify(change);
  auto preview = dataSourceCommandPreview(change, dataSourceSession_->kind);
  auto self = shared_from_this();
  auto send = [self, connection, change, done](bool consented) {
    if (!consented) {
      if (done) done(DataSourceWriteOutcome::cancelled());
      return;
    }
    self->offMain([connection, change, done]() -> std::function<void()> {
      auto outcome = DataSourceWriteOutcome::succeeded();
      try {
        connection->write(change);
      } catch (const std::exception& e) {
        outcome = DataSourceWriteOutcome::failed(describe(e));
      }
      return [outcome, done] {
        if (done) done(outcome);
      };
    });
  };
  if (auto confirmer = dataSourceWriteConfirmer()) {
    confirmer->confirm(level, preview, send);
  } else {
    send(level.isSafe());
  }
}

void WorkspaceViewModel::applyDataSourceWrite(const DataSourceChangeSet& change, TextDone done) {
  applyDataSourceWriteOutcome(change, [this, done](DataSourceWriteOutcome outcome) {
    switch (outcome.kind) {
      case DataSourceWriteOutcome::Kind::succeeded:
        refreshSchema();
        if (done) done(std::nullopt);
        break;
      case DataSourceWriteOutcome::Kind::cancelled:
        if (done) done(std::nullopt);
        break;
      case DataSourceWriteOutcome::Kind::failed:
        if (done) done(outcome.message);
        break;
    }
  });
}

void WorkspaceViewModel::loadDataSourceUsers(Handler<std::vector<DataSourceUserInfo>> done,
                                             Handler<std::exception_ptr> failed) {
  if (!dataSourceSession_) {
    if (failed) failed(std::make_exception_ptr(DataSourceError::notConnected()));
    return;
  }
  auto connection = dataSourceSession_->connection;
  offMain([connection, done, failed]() -> std::function<void()> {
    try {
      auto users = connection->listUsers();
      return [users, done] {
        if (done) done(users);
      };
    } catch (...) {
      auto error = std::current_exception();
      return [error, failed] {
        if (failed) failed(error);
      };
    }
  });
}

void WorkspaceViewModel::dropDataSourceUser(const std::string& username, TextDone done) {
  if (!dataSourceSession_) {
    if (done) done(noConnection);
    return;
  }
  auto connection = dataSourceSession_->connection;
  offMain([connection, username, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      connection->dropUser(username);
    } catch (const std::exception& e) {
      failure = describe(e);
    }
    return [failure, done] {
      if (done) done(failure);
    };
  });
}

void WorkspaceViewModel::createDataSourceUser(const std::string& username, const std::string& password,
                                              const std::vector<std::string>& roles, TextDone done) {
  if (!dataSourceSession_) {
    if (done) done(noConnection);
    return;
  }
  auto connection = dataSourceSession_->connection;
  offMain([connection, username, password, roles, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      connection->createUser(username, password, roles);
    } catch (const std::exception& e) {
      failure = describe(e);
    }
    return [failure, done] {
      if (done) done(failure);
    };
  });
}

void WorkspaceViewModel::scanKeys(const std::string& pattern, const std::optional<std::string>& cursor,
                                  Handler<KeyValueScanPage> done, Handler<std::exception_ptr> failed) {
  if (!keyValueSession_) {
    if (failed) failed(std::make_exception_ptr(KeyValueViewModelError()));
    return;
  }
  auto connection = keyValueSession_->connection;
  offMain([connection, pattern, cursor, done, failed]() -> std::function<void()> {
    try {
      auto page = connection->scan(pattern, cursor);
      return [page, done] {
        if (done) done(page);
      };
    } catch (...) {
      auto error = std::current_exception();
      return [error, failed] {
        if (failed) failed(error);
      };
    }
  });
}

void WorkspaceViewModel::getKeyValue(const std::string& key, Handler<KeyValueValue> done,
                                     Handler<std::exception_ptr> failed) {
  if (!keyValueSession_) {
    if (failed) failed(std::make_exception_ptr(KeyValueViewModelError()));
    return;
  }
  auto connection = keyValueSession_->connection;
  offMain([connection, key, done, failed]() -> std::function<void()> {
    try {
      auto value = connection->get(key);
      return [value, done] {
        if (done) done(value);
      };
    } catch (...) {
      auto error = std::current_exception();
      return [error, failed] {
        if (failed) failed(error);
      };
    }
  });
}

void WorkspaceViewModel::keyTTL(const std::string& key, Handler<std::optional<double>> done) {
  if (!keyValueSession_) {
    if (done) done(std::nullopt);
    return;
  }
  auto connection = keyValueSession_->connection;
  offMain([connection, key, done]() -> std::function<void()> {
    std::optional<double> ttl;
    try {
      ttl = connection->ttl(key);
    } catch (...) {
      // a failed read looks like a key without expiry
    }
    return [ttl, done] {
      if (done) done(ttl);
    };
  });
}

void WorkspaceViewModel::writeKeyValue(const KeyValueChangeSet& change, TextDone done) {
  if (!keyValueSession_) {
    if (done) done(noConnection);
    return;
  }
  auto connection = keyValueSession_->connection;
  offMain([connection, change, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      connection->write(change);
    } catch (const std::exception& e) {
      failure = describe(e);
    }
    return [failure, done] {
      if (done) done(failure);
    };
  });
}

void WorkspaceViewModel::selectKeyValueDatabase(int number, TextDone done) {
  if (!keyValueSession_) {
    if (done) done(noConnection);
    return;
  }
  auto connection = keyValueSession_->connection;
  offMain([connection, number, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      connection->selectDatabase(number);
    } catch (const std::exception& e) {
      failure = describe(e);
    }
    return [failure, done] {
      if (done) done(failure);
    };
  });
}

}  // namespace orvel
