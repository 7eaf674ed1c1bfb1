#pragma once
// The contract between the key-value drivers and the rest of the system; it mirrors the
// SQL family's (OrvelDriverKit/DatabaseDriver.h).
//
// A driver is a stateless object registered once per engine. connect() opens a
// KeyValueConnection, an actor-like object whose blocking methods are serialised by the
// connection itself; id() and cancelCurrentQuery() may be called from any thread at any
// time. Failures are thrown as DriverError.
#include <memory>
#include <optional>
#include <string>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverKit/DriverError.h"
#include "OrvelKeyValueKit/KeyValueModel.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

class KeyValueConnection {
 public:
  virtual ~KeyValueConnection() = default;

  // Fixed when the connection is made.
  const Uuid& id() const { return id_; }

  virtual void selectDatabase(int number) = 0;
  // `pattern` is in the store's matching syntax; `cursor` is none to start a scan,
  // otherwise the nextCursor of the previous page.
  virtual KeyValueScanPage scan(const std::string& pattern, const std::optional<std::string>& cursor) = 0;
  // `none` when the key does not exist.
  virtual KeyValueValue get(const std::string& key) = 0;
  // Seconds left to live; none when the key does not expire or does not exist.
  virtual std::optional<double> ttl(const std::string& key) = 0;
  virtual void write(const KeyValueChangeSet& change) = 0;
  // Asks the running command to stop; a connection may do nothing here.
  virtual void cancelCurrentQuery() = 0;
  // True when the server answers; never throws.
  virtual bool ping() = 0;
  // Releases the connection; never throws.
  virtual void close() = 0;

 private:
  Uuid id_ = Uuid::random();
};

class KeyValueDriver {
 public:
  virtual ~KeyValueDriver() = default;
  virtual DriverID id() const = 0;
  virtual std::string displayName() const = 0;
  virtual KeyValueCapabilities capabilities() const = 0;
  // Blocks until connected; throws DriverError (typically connectionFailed).
  virtual std::shared_ptr<KeyValueConnection> connect(const ConnectionConfig& config) const = 0;
};

}  // namespace orvel
