#pragma once
// The MongoDB shell vocabulary the editor offers while typing: collection methods with a
// one-line signature, query and update operators, pipeline stages and accumulators.
// Operator and stage names are stored without their "$". What a script may run is the
// resolver's decision, not these lists'. Constant lists, built once; any thread.
#include <string>
#include <vector>

namespace orvel {

struct MongoShellMethod {
  std::string name;       // as typed after a collection: "find"
  std::string signature;  // the name with its parameter names: "find(query, projection)"
  bool operator==(const MongoShellMethod&) const = default;
};

class MongoShellBuiltins {
 public:
  MongoShellBuiltins() = delete;

  static const std::vector<MongoShellMethod>& methods();
  static const std::vector<std::string>& queryOperators();
  static const std::vector<std::string>& updateOperators();
  static const std::vector<std::string>& aggregationStages();
  static const std::vector<std::string>& aggregationOperators();
  // The four lists above, concatenated in that order.
  static std::vector<std::string> allOperators();
};

}  // namespace orvel
