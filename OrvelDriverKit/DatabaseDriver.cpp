/*
 * Default bodies for the optional operations of a connection: a driver that does not override one
 * reports it as unsupported, by a throw from prepare and through the returned stream from the
 * others.
 */
#include "OrvelDriverKit/DatabaseDriver.h"

namespace orvel {

std::unique_ptr<BoundStatement> DriverConnection::prepare(const std::string& /*sql*/) {
  throw DriverError::unsupported("prepared statements");
}

// The failure travels in the stream, so callers handle it where they read results.
Stream<ResultEvent> DriverConnection::executeReadOnly(std::string /*sql*/) {
  return Stream<ResultEvent>::failing(DriverError::unsupported("a read-only mode"));
}

Stream<ResultEvent> DriverConnection::executeProven(std::string /*sql*/, ReadProofCheck /*check*/) {
  return Stream<ResultEvent>::failing(DriverError::unsupported("a proven read"));
}

Stream<ResultEvent> DriverConnection::executeBetween(std::string /*on*/, std::string /*sql*/, std::string /*off*/) {
  return Stream<ResultEvent>::failing(DriverError::unsupported("a statement inside a session mode"));
}

}  // namespace orvel
