#pragma once
// The root of the system's error types (DriverError, DataSourceError, StoreError): any of
// them shows one way, by its description, and tells a cancellation from a failure. Each
// type keeps its own finer kind.
#include <exception>
#include <string>

namespace orvel {

class Error : public std::exception {
 public:
  enum class Category { failure, cancelled };

  // The text the user sees.
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }
  // A cancellation the user asked for is no fault: nothing to report.
  virtual Category category() const noexcept { return Category::failure; }

 protected:
  Error() = default;
  explicit Error(std::string description) : description_(std::move(description)) {}

  std::string description_;
};

// The text the user sees for a caught failure: what() of any std::exception (our errors
// return their description there), "Unknown error" for anything else or for none.
inline std::string errorDescription(const std::exception_ptr& error) {
  if (!error) return "Unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace orvel
