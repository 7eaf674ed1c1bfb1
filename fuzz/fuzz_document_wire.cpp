// Replies of the HTTP document drivers: any body is refused when too deep, and what is
// read turns into documents and values without harm.
#include <string>

#include "FuzzSupport.h"
#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelDataSourceKit/OrvelDocument.h"
#include "OrvelDriverDynamoDB/DynamoDBWire.h"
#include "OrvelDriverElasticsearch/ElasticsearchWire.h"
#include "OrvelDriverQdrant/QdrantWire.h"
#include "OrvelPlatform/BoundedJSON.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const auto json = parseBoundedJSON<nlohmann::ordered_json>(body);
  if (!json || json->is_discarded()) return 0;
  // The first reader to throw skips the rest of this block, so the later calls run only on bodies
  // the earlier ones accept.
  try {
    const OrvelDocument document = OrvelDocument::fromJSON(*json);
    // Only the kind of the outermost value is compared, not its contents.
    FUZZ_CHECK(OrvelDocument::fromJSON(document.toJSON()).kind() == document.kind(), "documents write back as JSON");
    ElasticsearchWire::document(*json);
    // contains() must come first: operator[] on a const JSON object requires the key to exist.
    if (json->is_object() && json->contains("properties") && (*json)["properties"].is_object())
      ElasticsearchWire::flattenMapping((*json)["properties"]);
    QdrantWire::document(*json);
    QdrantWire::orvelDocument(*json);
    QdrantWire::vectorArray(document);
  } catch (const DataSourceError&) {
  } catch (const nlohmann::json::exception&) {
  }
  // A block of its own, so these calls run even when a reader above threw. Here a DataSourceError
  // is not caught and would end the run.
  try {
    DynamoDBWire::orvelValue(*json);
    DynamoDBWire::declaredType("a", {*json});
  } catch (const nlohmann::json::exception&) {
  }
  return 0;
}
