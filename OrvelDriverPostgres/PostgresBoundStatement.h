#pragma once
// A statement prepared once on a PostgreSQL session and run many times in libpq's
// pipeline mode: each run is sent without waiting for the one before it, answers are
// read as they arrive, and flush() ends the pipeline with a sync and waits for the rest.
// From the first run to the flush the statement holds the session's connection (and
// marks it running, so a cancel reaches it); the flush gives it back.
//
// Values go as texts (numbers in their decimal form, so the server reads them as the
// parameter's type whatever it is) except bytes, which go in binary, as bytea's raw bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelDriverPostgres/PostgresLink.h"

namespace orvel {

class PostgresBoundStatement final : public BoundStatement {
  struct Passkey {};

 public:
  using Link = PostgresDriverConnection::Link;
  // Prepares `sql` under a name of its own on the link's connection; throws DriverError.
  static std::unique_ptr<BoundStatement> prepare(const std::shared_ptr<Link>& link,
                                                 const std::shared_ptr<PostgresCancelBox>& box, const std::string& sql);
  PostgresBoundStatement(Passkey, std::shared_ptr<Link> link, std::shared_ptr<PostgresCancelBox> box, std::string name,
                         int parameters, std::uint64_t connectionNumber);
  // Drops runs not yet flushed and releases the prepared statement.
  ~PostgresBoundStatement() override;

  void run(const Row& values) override;
  void flush() override;

 private:
  // The values of one run as libpq takes them; `texts` holds every text parameter.
  struct Parameters {
    std::string texts;
    std::vector<std::size_t> textStarts;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
  };
  // Fills `parameters_` from `values`; the reason when a value cannot be sent.
  std::optional<DriverError> encode(const Row& values);
  void enterPipeline();
  // Sends what is buffered and reads the answers that have arrived, without waiting.
  void readArrived();
  void note(const PGresult* result);
  // Sends the sync, reads every answer up to it and gives the connection back.
  void leavePipeline();
  // Throws the first failure found since the last flush, if any, and starts counting anew.
  void throwIfFailed();
  [[noreturn]] void refuse(DriverError error);

  const std::shared_ptr<Link> link_;
  const std::shared_ptr<PostgresCancelBox> box_;
  const std::string name_;
  const int parameterCount_;
  const std::uint64_t connectionNumber_;  // the server connection it was prepared on
  Parameters parameters_;
  std::optional<LinkUse> use_;  // held while the pipeline is open
  StatementTicket ticket_;
  std::size_t runs_ = 0;      // sent since the last flush
  std::size_t answered_ = 0;  // of those, answered
  std::optional<BoundRunError> failure_;
  std::optional<DriverError> broken_;  // a failure no run is to blame for
};

}  // namespace orvel
