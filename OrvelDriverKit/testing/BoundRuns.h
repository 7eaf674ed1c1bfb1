#pragma once
// Test support, included by tests only: runs of a driver's BoundStatement with one of
// them refused by the server.
#include <cstddef>
#include <optional>
#include <string>

#include "OrvelDriverKit/DatabaseDriver.h"

namespace orvel::testing {

// The run a BoundStatement named as failed, and the server's message.
struct FailedRun {
  std::optional<std::size_t> run;
  std::string message;
};

// Runs `insert` (one parameter: an id) with ids 1000..1049 and flushes; then 300 times
// with ids 7..306, except that run `bad` gets `badID`, and flushes again. What the
// second part's failure names.
inline FailedRun runsWithOneRefused(BoundStatement& insert, std::size_t bad, const std::string& badID) {
  for (int i = 0; i < 50; ++i) insert.run({OrvelValue::fromInt(1000 + i)});
  insert.flush();
  try {
    for (std::size_t i = 0; i < 300; ++i) insert.run({OrvelValue::text(i == bad ? badID : std::to_string(i + 7))});
    insert.flush();
  } catch (const BoundRunError& e) {
    return {e.run(), e.message()};
  }
  return {};
}

}  // namespace orvel::testing
