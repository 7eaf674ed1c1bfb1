/*
 * Supplies the base executor's defaults: a leased call is denied, and the generation text is the
 * runtime type's name.
 */
#include "OrvelAI/AIToolExecutor.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace orvel {

ToolOutcome AIToolExecutor::execute(const AIToolCall&, const std::shared_ptr<AIExecutionLease>&) {
  return ToolOutcome::denied();
}

std::string AIToolExecutor::capabilityGeneration() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  // The demangled name is malloc'ed; after a failure it is null, which free ignores.
  std::free(demangled);
  return name;
}

}  // namespace orvel
