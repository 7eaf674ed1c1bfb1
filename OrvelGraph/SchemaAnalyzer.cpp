#include "OrvelGraph/SchemaAnalyzer.h"

namespace orvel {

// The schema rules are not written yet; until they are, they find nothing.
std::vector<Insight> SchemaAnalyzer::analyze(const SchemaGraph& /*graph*/) { return {}; }

}  // namespace orvel
