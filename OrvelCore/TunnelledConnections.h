#pragma once
// Connections through an SSH tunnel whose calls go straight to the driver, not through a
// statement runner as SQL statements do. It is here that their errors come to name the
// profile's server instead of the tunnel's local end, and to say so when the tunnel under
// the connection closed.
#include <memory>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelDataSourceKit/DataSourceDriver.h"
#include "OrvelDriverKit/Tunnel.h"
#include "OrvelKeyValueKit/KeyValueDriver.h"

namespace orvel {

// Runs `call`, rethrowing an error of either family as it reads through the tunnel.
class TunnelledCalls {
 public:
  TunnelledCalls(std::shared_ptr<Tunnel> tunnel, ConnectionConfig real)
      : tunnel_(std::move(tunnel)), real_(std::move(real)) {}

  template <class Call>
  auto operator()(const Call& call) const -> decltype(call()) {
    try {
      return call();
    } catch (const DriverError& error) {
      throw ConnectionManager::throughTunnel(error, *tunnel_, real_);
    } catch (const DataSourceError& error) {
      throw ConnectionManager::throughTunnel(error, *tunnel_, real_);
    }
  }

 private:
  std::shared_ptr<Tunnel> tunnel_;
  ConnectionConfig real_;
};

class TunnelledKeyValueConnection final : public KeyValueConnection {
 public:
  TunnelledKeyValueConnection(std::shared_ptr<KeyValueConnection> inner, std::shared_ptr<Tunnel> tunnel,
                              ConnectionConfig real)
      : inner_(std::move(inner)), told_(std::move(tunnel), std::move(real)) {}

  void selectDatabase(int number) override;
  KeyValueScanPage scan(const std::string& pattern, const std::optional<std::string>& cursor) override;
  KeyValueValue get(const std::string& key) override;
  std::optional<double> ttl(const std::string& key) override;
  void write(const KeyValueChangeSet& change) override;
  void cancelCurrentQuery() override { inner_->cancelCurrentQuery(); }
  bool ping() override { return inner_->ping(); }
  void close() override { inner_->close(); }

 private:
  const std::shared_ptr<KeyValueConnection> inner_;
  const TunnelledCalls told_;
};

// A document, search or vector store's connection; the errors of its query streams and of
// its introspector are told the same way.
class TunnelledDataSourceConnection final : public DataSourceConnection {
 public:
  TunnelledDataSourceConnection(std::shared_ptr<DataSourceConnection> inner, std::shared_ptr<Tunnel> tunnel,
                                ConnectionConfig real)
      : inner_(std::move(inner)), told_(std::move(tunnel), std::move(real)) {}

  std::vector<CollectionRef> listCollections() override;
  void createCollection(const CollectionRef& collection, const OrvelDocument& options) override;
  Stream<DataSourceEvent> query(DataSourceQuery query) override;
  DataSourceWriteResult write(const DataSourceChangeSet& change) override;
  void cancelCurrentQuery() override { inner_->cancelCurrentQuery(); }
  std::shared_ptr<DataSourceIntrospector> introspector() override;
  bool ping() override { return inner_->ping(); }
  void close() override { inner_->close(); }
  std::vector<DataSourceUserInfo> listUsers() override;
  void createUser(const std::string& username, const std::string& password,
                  const std::vector<std::string>& roles) override;
  void dropUser(const std::string& username) override;

 private:
  const std::shared_ptr<DataSourceConnection> inner_;
  const TunnelledCalls told_;
};

}  // namespace orvel
