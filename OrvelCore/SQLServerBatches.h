#pragma once
// The batches of a SQL Server script: the text between its GO lines, as the engine's own
// tools send them. A GO line belongs to no batch and never reaches the server. Pure.
#include <string_view>
#include <vector>

namespace orvel {

// Each batch that holds code, trimmed, as a view into `script`, in script order.
std::vector<std::string_view> sqlServerBatches(std::string_view script);

}  // namespace orvel
