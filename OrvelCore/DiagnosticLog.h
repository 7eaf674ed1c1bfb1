#pragma once
// The application's own trace file: short timestamped event lines, headed sections, and
// one summary line per burst of repeated events. Nothing reads it back; it is there for
// diagnosing problems after the fact.
//
// Every file access runs on the log's own serial executor: event() and tick() return at
// once, flush() and startSection() wait for it. Nothing throws and nothing is reported;
// a line that cannot be written is lost. The file is kept small only when a section
// starts: over 256 KiB, its older half is cut away.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OrvelPlatform/SerialExecutor.h"

namespace orvel {

class DiagnosticLog {
 public:
  // The process's log: "dizuvad-diagnostics.log" in the user's private temporary folder,
  // or "dizuvad-diagnostics-tests.log" there in a test run. A test run is a process whose
  // environment has DIZUVAD_TEST_RUN set to a non-empty value (the test command sets it),
  // or whose executable's name ends in "Tests" (every test executable of the project).
  // When no private folder can be had, the shared log writes nothing.
  static DiagnosticLog& shared();

  // The file name the shared log uses, for an ordinary run and for a test run.
  static std::string fileName(bool testRun);

  // A log over `file`; the file itself is not touched until the first line.
  explicit DiagnosticLog(std::filesystem::path file);
  // Writes what is queued (but not the runs still open), then returns.
  ~DiagnosticLog() = default;
  DiagnosticLog(const DiagnosticLog&) = delete;
  DiagnosticLog& operator=(const DiagnosticLog&) = delete;

  const std::filesystem::path& filePath() const { return file_; }

  // "yyyy-MM-dd HH:mm:ss.SSS kind" or "… kind detail" (the stamp as here); an empty detail still adds the
  // space. Open runs are summarised first, so they come before the event that ends them.
  void event(std::string kind, std::optional<std::string> detail = std::nullopt);
  // Counts one more occurrence of `kind`; nothing is written until the run is closed by
  // event(), flush() or startSection() as "<stamp> kind xN over Mms".
  void tick(std::string kind);
  // Returns once every open run has been written, after everything queued before.
  void flush();
  // Returns once the section header "──── <stamp> title ────" has been written.
  void startSection(std::string title);

 private:
  struct Run {
    std::string kind;
    std::int64_t count = 1;
    std::chrono::system_clock::time_point started;  // stamped on the summary line
    std::chrono::steady_clock::time_point firstTick, lastTick;
  };

  void closePendingRuns();
  void trimIfLarge();
  void append(const std::string& line);

  const std::filesystem::path file_;
  std::vector<Run> pending_;  // at most one per kind, in order of their first tick
  SerialExecutor executor_;   // last: it finishes its jobs before the members above go
};

}  // namespace orvel
