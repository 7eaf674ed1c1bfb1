#include "OrvelUI/Models/KeyValueBrowserActions.h"

#include <stdexcept>

namespace orvel {

std::string describeKeyValueFailure(const std::exception_ptr& error) {
  if (!error) return "Unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // DriverError and the workspace model's own error carry their description in what().
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace orvel
