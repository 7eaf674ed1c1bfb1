#pragma once
// The query road's side of the held-memory benchmarks: a result buffer filled through the
// query service, as the editor's grid fills it, then held through the states of
// kHeldStates. Shared by the PostgreSQL and MariaDB benchmarks.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "OrvelCore/BackgroundRelease.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Memory.h"

namespace bench {

// Frees what the release thread holds and hands the freed pages back, so that a state's
// figure starts from what is really kept.
inline void settleReleases() {
  orvel::background::waitForReleases();
  orvel::memory::mergeFreedBlocks();
}

// The result buffer held through the states: filled, every row copied out as an export
// reads them, its first screen read, every row read where it is held, and read again.
// Exits when the buffer holds other than `expectedRows`.
inline HeldStates roadHeldStates(const orvel::Session& session, orvel::TestMainLoop& loop, const std::string& sql,
                                 std::size_t expectedRows) {
  settleReleases();
  std::shared_ptr<orvel::ResultBuffer> buffer;
  std::size_t present = 0;
  auto states = heldStates(heldBytes(), residentMB(), [&](std::size_t state) {
    if (state == 0) {
      buffer = orvel::ResultBuffer::make();
      buffer->consume(orvel::QueryService::execute(sql, session, std::nullopt, false, false));
      loop.runUntil([&] { return !buffer->isConsuming(); }, std::chrono::minutes(5));
      if (buffer->rowCount() != expectedRows) {
        std::fprintf(stderr, "the result buffer holds %zu rows, not %zu\n", buffer->rowCount(), expectedRows);
        std::exit(1);
      }
      return;
    }
    present += reachHeldState(buffer->rows(), state);
  });
  if (present == 0) std::exit(1);
  buffer.reset();
  orvel::background::waitForReleases();
  states.leftResidentMB = residentMB() - states.residentBefore;
  settleReleases();
  return states;
}

}  // namespace bench
