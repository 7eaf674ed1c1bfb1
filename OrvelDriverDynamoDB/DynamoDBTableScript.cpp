/*
 * Turns a table description into a CREATE TABLE statement for backups and reads that statement
 * back on restore. Going out, createTableRequest reduces the description to what a CreateTable
 * call accepts, and statement quotes the table name and the JSON. Coming back, read moves a cursor
 * through the text, and the consume helpers advance it only when they match. Text of another form
 * gives none, while the right form around bad JSON throws. The writer and the reader must be
 * changed together.
 */
#include "OrvelDriverDynamoDB/DynamoDBTableScript.h"

#include "OrvelDriverDynamoDB/PartiQLComments.h"
#include "OrvelDriverDynamoDB/UnicodeSpace.h"
#include "OrvelDriverKit/DriverError.h"
#include "OrvelPlatform/BoundedJSON.h"

namespace orvel {

namespace {

// read looks for these same words in upper case, so a change here needs one there.
constexpr std::string_view kHead = "CREATE TABLE IF NOT EXISTS ";

// With a single quote as `quote`, it's becomes 'it''s'. consumeQuoted undoes exactly this.
std::string doubled(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    if (c == quote) out.push_back(quote);
    out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

// The text of a quoted run at the front (its quotes undoubled), the cursor behind it.
std::optional<std::string> consumeQuoted(std::string_view& cursor, char quote) {
  if (cursor.empty() || cursor.front() != quote) return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < cursor.size(); ++i) {
    if (cursor[i] != quote) {
      out.push_back(cursor[i]);
      continue;
    }
    // A doubled quote stands for one quote in the text and does not end the run: 'a''b' gives a'b.
    if (i + 1 < cursor.size() && cursor[i + 1] == quote) {
      out.push_back(quote);
      ++i;
      continue;
    }
    cursor.remove_prefix(i + 1);
    return out;
  }
  // There was no closing quote, and the cursor has not moved.
  return std::nullopt;
}

// Only the letters from the cursor are raised to upper case, so `word` must be given in upper
// case. Its spaces must match one for one.
bool consumeWord(std::string_view& cursor, std::string_view word) {
  if (cursor.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = cursor[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  cursor.remove_prefix(word.size());
  return true;
}

// The members of `from` named in `names` that it has, in that order.
DynamoDBJSON picked(const DynamoDBJSON& from, std::initializer_list<const char*> names) {
  DynamoDBJSON out = DynamoDBJSON::object();
  if (!from.is_object()) return out;
  for (const char* name : names)
    if (auto it = from.find(name); it != from.end()) out[name] = *it;
  return out;
}

// The read and write capacity of a described throughput; none when it carries none.
std::optional<DynamoDBJSON> throughput(const DynamoDBJSON& owner) {
  if (!owner.is_object()) return std::nullopt;
  auto it = owner.find("ProvisionedThroughput");
  if (it == owner.end()) return std::nullopt;
  // A description also carries dates and decrease counts here, which CreateTable does not accept,
  // so just the two capacities are copied.
  auto units = picked(*it, {"ReadCapacityUnits", "WriteCapacityUnits"});
  if (units.size() != 2) return std::nullopt;
  return units;
}

}  // namespace

// Fields are copied by name because a description also holds status, ARNs and counts that a
// CreateTable request must not contain.
DynamoDBJSON DynamoDBTableScript::createTableRequest(const DynamoDBJSON& description) {
  DynamoDBJSON request = picked(description, {"TableName", "AttributeDefinitions", "KeySchema"});
  // DescribeTable can leave out the billing summary for a table that has always been provisioned,
  // so that is the default.
  std::string billing = "PROVISIONED";
  if (auto summary = description.find("BillingModeSummary"); summary != description.end() && summary->is_object())
    if (auto mode = summary->find("BillingMode"); mode != summary->end() && mode->is_string())
      billing = mode->get<std::string>();
  request["BillingMode"] = billing;
  // CreateTable refuses throughput figures for an on-demand table, so they are copied only in
  // provisioned mode.
  const bool provisioned = billing == "PROVISIONED";
  if (provisioned)
    if (auto units = throughput(description)) request["ProvisionedThroughput"] = *units;
  for (const char* kind : {"GlobalSecondaryIndexes", "LocalSecondaryIndexes"}) {
    auto described = description.find(kind);
    // An empty list is left out altogether, since CreateTable does not accept an empty index list.
    if (described == description.end() || !described->is_array() || described->empty()) continue;
    DynamoDBJSON indexes = DynamoDBJSON::array();
    for (const auto& index : *described) {
      DynamoDBJSON made = picked(index, {"IndexName", "KeySchema", "Projection"});
      // Local indexes share the table's capacity, so only global ones have throughput of their
      // own.
      if (provisioned && std::string_view(kind) == "GlobalSecondaryIndexes")
        if (auto units = throughput(index)) made["ProvisionedThroughput"] = *units;
      indexes.push_back(std::move(made));
    }
    request[kind] = std::move(indexes);
  }
  if (auto stream = description.find("StreamSpecification"); stream != description.end() && stream->is_object())
    request["StreamSpecification"] = *stream;
  return request;
}

std::string DynamoDBTableScript::statement(const DynamoDBJSON& description) {
  const auto request = createTableRequest(description);
  const std::string name = request.value("TableName", std::string());
  // Names may be followed by any JSON text: quotes inside either part are doubled, so the reader
  // can find where each one ends.
  return std::string(kHead) + doubled(name, '"') + " WITH " + doubled(request.dump(), '\'');
}

std::optional<DynamoDBTableScript::Parsed> DynamoDBTableScript::read(std::string_view sql) {
  std::string_view cursor = dynamodb::withoutLeadingComments(sql);
  if (!consumeWord(cursor, "CREATE TABLE IF NOT EXISTS")) return std::nullopt;
  cursor.remove_prefix(dynamodb::leadingWhiteSpaceLength(cursor));
  auto table = consumeQuoted(cursor, '"');
  if (!table) return std::nullopt;
  cursor.remove_prefix(dynamodb::leadingWhiteSpaceLength(cursor));
  if (!consumeWord(cursor, "WITH")) return std::nullopt;
  cursor.remove_prefix(dynamodb::leadingWhiteSpaceLength(cursor));
  auto text = consumeQuoted(cursor, '\'');
  // Only white space may follow the closing quote. With further text behind it the statement is
  // not of this form.
  if (!text || !dynamodb::trimWhiteSpace(cursor).empty()) return std::nullopt;
  auto parsed = parseBoundedJSON<DynamoDBJSON>(*text);
  // The form has matched by now, so bad JSON is a damaged definition and is reported instead of
  // being passed off as some other statement.
  if (!parsed || parsed->is_discarded() || !parsed->is_object())
    throw DriverError::queryFailed("The table definition of " + *table + " is not a JSON object");
  DynamoDBJSON request = std::move(*parsed);
  // The quoted name wins over the one inside the JSON, so both members of Parsed name the same
  // table.
  request["TableName"] = *table;
  return Parsed{*table, std::move(request)};
}

}  // namespace orvel
