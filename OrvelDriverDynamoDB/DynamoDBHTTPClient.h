#pragma once
// The DynamoDB JSON 1.0 API: every call is one signed POST of a JSON object to the
// endpoint, the operation named by X-Amz-Target. Copies share one HTTP session; a
// client never changes after it is made and never retries a request.
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "OrvelDriverDynamoDB/DynamoDBJSON.h"
#include "OrvelDriverDynamoDB/SigV4Signer.h"
#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverKit/DriverError.h"
#include "OrvelPlatform/HTTPSession.h"

namespace orvel {

class DynamoDBHTTPClient {
 public:
  struct StatementPage {
    std::vector<DynamoDBJSON> items;  // each an attribute name -> AttributeValue object
    std::optional<std::string> nextToken;
  };

  // Reads the AWS fields, host, port and TLS mode; sends nothing. Throws
  // DriverError::connectionFailed for missing credentials or an unusable endpoint.
  DynamoDBHTTPClient(const ConnectionConfig& config, std::shared_ptr<HTTPSession> session);

  // One page of a PartiQL statement. Every operation throws DriverError; a triggered
  // stop token ends the request in flight with DriverError::cancelled.
  StatementPage executeStatement(const std::string& statement, const std::optional<std::string>& nextToken,
                                 std::optional<int> limit, std::stop_token stop = {}) const;
  // Every table name, following the service's paging.
  std::vector<std::string> listTables(std::stop_token stop = {}) const;
  // The "Table" object of DescribeTable.
  DynamoDBJSON describeTable(const std::string& name, std::stop_token stop = {}) const;
  // Sends a CreateTable request; the "TableDescription" object of the reply.
  DynamoDBJSON createTable(const DynamoDBJSON& request, std::stop_token stop = {}) const;

  const std::string& baseURL() const { return baseURL_; }
  const std::string& region() const { return region_; }

 private:
  DynamoDBJSON send(const std::string& target, const DynamoDBJSON& body, std::stop_token stop) const;

  std::string baseURL_;
  std::string region_;
  SigV4Signer::Credentials credentials_;
  std::shared_ptr<HTTPSession> session_;
};

}  // namespace orvel
