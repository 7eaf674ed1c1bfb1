#pragma once
// The statement a backup keeps for a DynamoDB table, and its reading on restore:
//   CREATE TABLE IF NOT EXISTS "Music" WITH '{"AttributeDefinitions": [...], ...}'
// The quoted text is the CreateTable request the table was described by (key schema,
// attribute definitions, billing mode with any provisioned throughput, secondary indexes),
// its quotes doubled. DynamoDB has no DDL: the session runs this statement itself,
// creating the table when the account has none of that name.
#include <optional>
#include <string>
#include <string_view>

#include "OrvelDriverDynamoDB/DynamoDBJSON.h"

namespace orvel {

class DynamoDBTableScript {
 public:
  DynamoDBTableScript() = delete;

  struct Parsed {
    std::string table;
    DynamoDBJSON request;  // a CreateTable request naming `table`
  };

  // The CreateTable request that makes again the table of a DescribeTable "Table" object.
  static DynamoDBJSON createTableRequest(const DynamoDBJSON& description);
  // The statement for the table described.
  static std::string statement(const DynamoDBJSON& description);
  // The table and request of a statement of that form (comments before it aside); none
  // for any other text. A request that is no JSON object is an error (DriverError).
  static std::optional<Parsed> read(std::string_view sql);
};

}  // namespace orvel
