#pragma once
// Opening a libpq connection from a ConnectionConfig, and owning libpq handles.
#include <memory>

#include <libpq-fe.h>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverKit/DriverError.h"

namespace orvel {

struct PGconnDeleter {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct PGresultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PGconnPtr = std::unique_ptr<PGconn, PGconnDeleter>;
using PGresultPtr = std::unique_ptr<PGresult, PGresultDeleter>;

// Connects with the config's host, port (5432), user ("postgres"), password, database,
// TLS settings and network time-outs; throws DriverError::connectionFailed with libpq's
// reason, or "No answer from ..." when the server did not answer in time.
PGconnPtr makeRawConnection(const ConnectionConfig& config);

// Any failure of a statement as a DriverError: a connection that broke is
// `connectionLost` naming the server, SQLSTATE 57014 is `cancelled`, a server error is
// `queryFailed` with the server's message, anything else libpq's own text.
DriverError mapResultError(const PGresult* result, PGconn* conn);
DriverError mapConnectionError(PGconn* conn);
// `error` as `connectionLost` naming the server when the connection has broken.
DriverError lostIfBroken(PGconn* conn, DriverError error);

}  // namespace orvel
