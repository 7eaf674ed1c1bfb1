/*
 * Rethrows a captured exception so that its type decides between a cancelled and a failed state.
 */
#include "OrvelCore/StreamRelay.h"

#include "OrvelPlatform/Error.h"

namespace orvel {

ConsumptionState consumptionEnd(const std::exception_ptr& error) {
  try {
    // The pointer must not be null: rethrowing a null one is undefined behaviour.
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.category() == Error::Category::cancelled ? ConsumptionState::cancelled()
                                                      : ConsumptionState::failed(e.description());
  } catch (const std::exception& e) {
    return ConsumptionState::failed(e.what());
  } catch (...) {
    return ConsumptionState::failed("Unknown error");
  }
}

}  // namespace orvel
