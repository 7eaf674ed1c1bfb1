#pragma once
// The process-wide map from an engine to the document, search or vector driver that serves it.
#include "OrvelDriverKit/Registry.h"
#include "OrvelDataSourceKit/DataSourceDriver.h"

namespace orvel {

using DataSourceRegistry = Registry<DataSourceDriver>;
template <>
DataSourceRegistry::Table& DataSourceRegistry::table();

}  // namespace orvel
