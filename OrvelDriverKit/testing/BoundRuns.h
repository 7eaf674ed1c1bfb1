#pragma once
// Test support, included by tests only: runs of a driver's BoundStatement with one of
// them refused by the server.
#include <cstddef>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "OrvelDriverKit/DatabaseDriver.h"

namespace orvel::testing {

// Rows for a table (id, text, bytes, bigint, numeric, double, boolean): every kind of value
// once, empty ones, NULLs, then other kinds in the same columns (7 into the text, "42"
// into the bigint, 2.5 into the numeric, "1e3" into the double, "1" into the boolean).
inline std::vector<Row> rowsOfEveryKind() {
  const auto id = [](int v) { return OrvelValue::fromInt(v); };
  const auto null = OrvelValue::null();
  return {
      {id(1), OrvelValue::text("O'Brien says \"hi\"\nü😀\\"), OrvelValue::bytes(std::string("\0\xff'\\", 4)),
       OrvelValue::fromInt(INT64_MIN), OrvelValue::decimal("12345678901234567890.0100"), OrvelValue::fromDouble(0.1),
       OrvelValue::fromBool(true)},
      {id(2), OrvelValue::text(""), OrvelValue::bytes(""), OrvelValue::fromInt(0), OrvelValue::decimal("-0.5"),
       OrvelValue::fromDouble(-1e-300), OrvelValue::fromBool(false)},
      {id(3), null, null, null, null, null, null},
      {id(4), OrvelValue::fromInt(7), null, OrvelValue::text("42"), OrvelValue::fromDouble(2.5), OrvelValue::text("1e3"),
       OrvelValue::text("1")},
  };
}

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
