#include "OrvelCore/DiagnosticLog.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <system_error>

#include "OrvelPlatform/AppPaths.h"
#include "OrvelPlatform/PrivateFile.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

constexpr std::uintmax_t kTrimThreshold = 256 * 1024;  // bytes; a file of exactly this size is kept
constexpr std::string_view kTrimMarker = "\u2026older entries trimmed\u2026";

// "yyyy-MM-dd HH:mm:ss.SSS" in the local time zone: a log kept over days needs the day.
std::string timeStamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(when);
  const auto millis = duration_cast<milliseconds>(when - seconds).count();
  const std::time_t t = system_clock::to_time_t(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[96];  // room for any field the format can print, not only a real time's
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
  return buffer;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isTestRun() {
  if (const char* flag = std::getenv("DIZUVAD_TEST_RUN"); flag && *flag) return true;
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string name = error ? std::string(program_invocation_short_name) : executable.filename().string();
  return endsWith(name, "Tests");
}

}  // namespace

std::string DiagnosticLog::fileName(bool testRun) {
  return testRun ? "dizuvad-diagnostics-tests.log" : "dizuvad-diagnostics.log";
}

DiagnosticLog& DiagnosticLog::shared() {
  static DiagnosticLog log([] {
    try {
      return paths::privateTemporaryDirectory() / fileName(isTestRun());
    } catch (const std::exception&) {
      return std::filesystem::path();  // no private folder: write nothing rather than somewhere shared
    }
  }());
  return log;
}

DiagnosticLog::DiagnosticLog(std::filesystem::path file)
    : file_(std::move(file)), executor_("dizuvad.diagnostics") {}

void DiagnosticLog::event(std::string kind, std::optional<std::string> detail) {
  executor_.post([this, kind = std::move(kind), detail = std::move(detail)] {
    closePendingRuns();
    std::string line = timeStamp(std::chrono::system_clock::now()) + " " + kind;
    if (detail) line += " " + *detail;
    append(line);
  });
}

void DiagnosticLog::tick(std::string kind) {
  executor_.post([this, kind = std::move(kind)] {
    const auto now = std::chrono::steady_clock::now();
    for (auto& run : pending_) {
      if (run.kind == kind) {
        ++run.count;
        run.lastTick = now;
        return;
      }
    }
    pending_.push_back({kind, 1, std::chrono::system_clock::now(), now, now});
  });
}

void DiagnosticLog::flush() {
  executor_.sync([this] { closePendingRuns(); });
}

void DiagnosticLog::startSection(std::string title) {
  executor_.sync([this, &title] {
    closePendingRuns();
    trimIfLarge();
    append("\u2500\u2500\u2500\u2500 " + timeStamp(std::chrono::system_clock::now()) + " " + title +
           " \u2500\u2500\u2500\u2500");
  });
}

void DiagnosticLog::closePendingRuns() {
  if (pending_.empty()) return;
  std::vector<Run> runs;
  runs.swap(pending_);
  for (const auto& run : runs) {
    // Measured on the monotonic clock, so a wall-clock change cannot make it negative.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(run.lastTick - run.firstTick).count();
    append(timeStamp(run.started) + " " + run.kind + " x" + std::to_string(run.count) + " over " +
           std::to_string(millis) + "ms");
  }
}

void DiagnosticLog::trimIfLarge() {
  auto read = files::readPrivateIfLarger(file_, kTrimThreshold);
  if (!read) return;
  const std::string& text = *read;

  // Of the n pieces between line feeds (a final line feed leaving an empty last piece),
  // keep the last n/2. Cutting at line feeds keeps UTF-8 sequences whole.
  std::size_t pieces = 1;
  for (char c : text) pieces += c == '\n';
  const std::size_t dropped = pieces - pieces / 2;
  std::size_t start = text.size();  // nothing kept when only one piece
  if (pieces / 2 > 0) {
    std::size_t feeds = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && ++feeds == dropped) {
        start = i + 1;
        break;
      }
    }
  }
  std::string trimmed(kTrimMarker);
  trimmed += '\n';
  trimmed.append(text, start, std::string::npos);

  files::replacePrivate(file_, trimmed);
}

void DiagnosticLog::append(const std::string& line) {
  if (!unicode::isValidUTF8(line)) return;  // the file is UTF-8 text
  files::appendPrivate(file_, line + "\n");
}

}  // namespace orvel
