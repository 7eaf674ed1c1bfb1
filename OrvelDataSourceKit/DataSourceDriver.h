#pragma once
// The contract between the document, search and vector drivers and the rest of the
// system; it mirrors the SQL family's (OrvelDriverKit/DatabaseDriver.h).
//
// A driver is a stateless object registered once per engine. connect() opens a
// DataSourceConnection, an actor-like object whose blocking methods are serialised by the
// connection itself, while id(), query(), cancelCurrentQuery() and introspector() may be
// called from any thread at any time. Failures are thrown as DataSourceError.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelDataSourceKit/DataSourceModel.h"
#include "OrvelDataSourceKit/OrvelDocument.h"
#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelPlatform/Stream.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

class DataSourceIntrospector {
 public:
  virtual ~DataSourceIntrospector() = default;
  virtual std::vector<CollectionRef> collections() = 0;
  // Field path -> type name, inferred from up to `sampleSize` items of the collection.
  virtual std::map<std::string, std::string> inferredSchema(const CollectionRef& collection, int sampleSize) = 0;
};

class DataSourceConnection {
 public:
  virtual ~DataSourceConnection() = default;

  // Fixed when the connection is made.
  const Uuid& id() const { return id_; }

  virtual std::vector<CollectionRef> listCollections() = 0;
  // Creates the collection (an index, for a search engine).
  virtual void createCollection(const CollectionRef& collection, const OrvelDocument& options) = 0;
  // What createCollection needs, as its options, to make the collection again as it is
  // (a MongoDB collection's creation options, a search index's field mappings); none
  // where the name is enough.
  virtual std::optional<OrvelDocument> collectionSettings(const CollectionRef&) { return std::nullopt; }
  // Returns at once; the read runs in a task that the stream owns. Ending the stream
  // early cancels that task.
  virtual Stream<DataSourceEvent> query(DataSourceQuery query) = 0;
  virtual DataSourceWriteResult write(const DataSourceChangeSet& change) = 0;
  // Asks the running query to stop; nothing when none runs.
  virtual void cancelCurrentQuery() = 0;
  virtual std::shared_ptr<DataSourceIntrospector> introspector() = 0;
  // True when the store answers; never throws.
  virtual bool ping() = 0;
  // Releases the connection; never throws.
  virtual void close() = 0;

  // User management: stores without it keep these, which throw unsupported("User management").
  virtual std::vector<DataSourceUserInfo> listUsers();
  virtual void createUser(const std::string& username, const std::string& password,
                          const std::vector<std::string>& roles);
  virtual void dropUser(const std::string& username);

 private:
  Uuid id_ = Uuid::random();
};

class DataSourceDriver {
 public:
  virtual ~DataSourceDriver() = default;
  virtual DriverID id() const = 0;
  virtual std::string displayName() const = 0;
  virtual DataSourceKind kind() const = 0;
  virtual DataSourceCapabilities capabilities() const = 0;
  // Blocks until connected; throws DataSourceError (typically connectionFailed).
  virtual std::shared_ptr<DataSourceConnection> connect(const ConnectionConfig& config) const = 0;
};

}  // namespace orvel
