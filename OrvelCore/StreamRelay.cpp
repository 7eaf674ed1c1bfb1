#include "OrvelCore/StreamRelay.h"

#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelDriverKit/DriverError.h"

namespace orvel {

ConsumptionState consumptionEnd(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DriverError& e) {
    return e.kind() == DriverError::Kind::cancelled ? ConsumptionState::cancelled()
                                                    : ConsumptionState::failed(e.description());
  } catch (const DataSourceError& e) {
    return e.kind() == DataSourceError::Kind::cancelled ? ConsumptionState::cancelled()
                                                        : ConsumptionState::failed(e.description());
  } catch (const std::exception& e) {
    return ConsumptionState::failed(e.what());
  } catch (...) {
    return ConsumptionState::failed("Unknown error");
  }
}

}  // namespace orvel
