#pragma once
// Rows loaded through COPY ... FROM STDIN, as a BoundStatement whose every run is one row:
// the rows are written in COPY's text format (every value as its text, read by the
// column type's own input as a text parameter would be; NULL as \N) and sent in large
// pieces while the server works on the ones before. The first run starts the COPY and
// holds the session's connection (marked running, so a cancel reaches it) until flush()
// ends it and waits for the server's answer. A rejected row is named by the line the
// server gives in its error. A run refused (or rejected) ends its load: none of the
// load's rows go in.
//
// With "(FORMAT binary)" after STDIN, for columns whose types all read text alone (text,
// character varying), each value goes as the bytes of that same text, which the server
// takes without parsing a line.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "OrvelDriverPostgres/PostgresLink.h"

namespace orvel {

class PostgresCopyLoad final : public BoundStatement {
 public:
  using Link = PostgresDriverConnection::Link;
  // Whether `sql` is a COPY ... FROM STDIN that this class runs.
  static bool isCopyFromStdin(const std::string& sql);
  // Nothing is sent until the first run, which starts the COPY (a COPY cannot be
  // prepared): a table or column the server does not know fails that run.
  PostgresCopyLoad(std::shared_ptr<Link> link, std::shared_ptr<PostgresCancelBox> box, std::string sql);
  // Abandons a COPY not yet flushed: none of its rows go in.
  ~PostgresCopyLoad() override;

  void run(const Row& values) override;
  void flush() override;

 private:
  // Appends one row to `pending_` in the load's format; the reason when a value cannot be sent.
  std::optional<DriverError> encode(const Row& values);
  void start();
  // Sends `pending_`; false when the server has already answered (with an error).
  bool send();
  // Ends the COPY (with `abandon`: as failed, so none of its rows go in) and reads the
  // server's answer; gives the connection back.
  void finish(const char* abandon);
  // Keeps the first failure the server reports; an abandoned COPY keeps only a row's.
  void note(const PGresult* result, bool abandoning);
  [[noreturn]] void throwFailure();

  const std::shared_ptr<Link> link_;
  const std::shared_ptr<PostgresCancelBox> box_;
  const std::string sql_;
  const bool binary_;
  std::string pending_;  // rows written, not yet sent
  std::optional<LinkUse> use_;  // held while the COPY runs
  StatementTicket ticket_;
  std::size_t runs_ = 0;  // rows of the COPY running
  std::optional<BoundRunError> failure_;
  std::optional<DriverError> broken_;  // a failure no row is to blame for
};

}  // namespace orvel
