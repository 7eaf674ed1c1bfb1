#pragma once
// The schema of a DynamoDB session: one fixed database, every table, the key attributes
// and secondary indexes of a table, and a synthesised CREATE TABLE text that says it is
// not authoritative. Every call but databases() sends requests; nothing is cached.
#include "OrvelDriverDynamoDB/DynamoDBHTTPClient.h"
#include "OrvelDriverKit/DatabaseDriver.h"

namespace orvel {

class DynamoDBIntrospector final : public Introspector {
 public:
  explicit DynamoDBIntrospector(DynamoDBHTTPClient client) : client_(std::move(client)) {}

  // The single database "default".
  std::vector<DatabaseInfo> databases() override;
  // Every table, whatever the container.
  std::vector<SchemaObject> objects(const std::optional<std::string>& container) override;
  // The key attributes as primary-key columns, then global and local secondary indexes.
  TableDetail tableDetail(const TableRef& table) override;
  // The item count and size the table description carries.
  TableStats tableStats(const TableRef& table) override;
  std::string ddl(const SchemaObject& object) override;
  // The table's CreateTable request (DynamoDBTableScript), so that a restore makes a
  // missing table before its items go in.
  BackupScript backupScript(const SchemaObject& object) override;

 private:
  DynamoDBHTTPClient client_;
};

}  // namespace orvel
