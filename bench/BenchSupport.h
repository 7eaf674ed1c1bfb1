#pragma once
// Shared by the plain benchmark programs: wall time beside the CPU of the whole process
// (every thread, or a child process), peak memory, runs interleaved with their peers so
// that a change in the machine's load reaches both sides alike, and the printed ratio.
// ORVEL_BENCH_ROUNDS sets the rounds; for the server benchmarks, ORVEL_BENCH_WARMUPS the
// rounds run first and not counted (1) and ORVEL_BENCH_ONLY the series to run (see
// selected).
#include <sys/resource.h>
#include <dirent.h>
#include <sched.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <stdexcept>
#include <vector>

#include "OrvelCore/ResultRows.h"
#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelDriverKit/SpentRows.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelPlatform/Stream.h"

namespace bench {

struct Sample {
  double wall = 0;    // seconds
  double cpu = 0;     // seconds of user and system time, every thread of the process
  double peakMB = 0;  // highest resident memory during the run (0 when not measured)
  double serverCPU = -1;  // seconds the database server worked for the run (-1: not measured)
};

inline double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

inline double processCPU() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline long statusKB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return 0;
}
// The bytes the allocator has handed out and not had back: small blocks in every arena
// plus the blocks with a mapping of their own. memory::configureAllocator gives every
// block of 4 MiB and more one (a result buffer's row chunks, libpq's tuple table), which
// the arenas' own count leaves out.
inline double heldBytes() {
  const auto m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

inline double residentMB() { return statusKB("VmRSS") / 1024.0; }
inline double peakResidentMB() { return statusKB("VmHWM") / 1024.0; }
// Starts a new peak from the memory resident now.
inline void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// User and system time of another process on this machine (a local test server's
// backend), in seconds; -1 when it cannot be read. The kernel counts it in clock ticks.
inline double processCPUOf(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (pid <= 0 || !std::getline(in, line)) return -1;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  // After the command's closing parenthesis: state, then fields 4 to 13; 14 and 15 are
  // utime and stime.
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Holds every thread of the server processes `pids` on one CPU, and this program's
// threads on the others, until it goes; then gives each thread back the CPUs its process
// had. On a machine whose CPUs run at uneven speeds, a server thread stays on the CPU it
// started on, so two sessions' scans ran at different speeds for a whole run, and the
// ratio of the clients followed the server; held on one CPU that no client thread shares,
// every side's scans meet the same server. Threads started meanwhile inherit their
// process's CPUs and are given back too, also when the run gives up through exit(). Says
// so when it cannot hold the servers.
class ServerOnOneCPU {
 public:
  explicit ServerOnOneCPU(std::vector<long> pids) : pids_(std::move(pids)), serverHad_(pids_.size()) {
    bool read = !pids_.empty() && sched_getaffinity(0, sizeof selfHad_, &selfHad_) == 0;
    for (std::size_t i = 0; read && i < pids_.size(); ++i)
      read = pids_[i] > 0 && sched_getaffinity(static_cast<pid_t>(pids_[i]), sizeof serverHad_[i], &serverHad_[i]) == 0;
    if (!read) {
      std::printf("note: the server's CPUs could not be read; it runs where the system puts it\n");
      pids_.clear();
      return;
    }
    int cpu = -1;  // the last CPU the (first) server may use
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &serverHad_[0])) cpu = c;
    cpu_set_t one, others = selfHad_;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    CPU_CLR(cpu, &others);
    bool held = CPU_COUNT(&others) > 0 && applyToThreads(getpid(), others);
    for (long pid : pids_) held = held && applyToThreads(pid, one);
    if (!held) {
      std::printf("note: the server could not be held on a CPU of its own; it runs where the system puts it\n");
      giveBack();
      return;
    }
    std::printf("the server's threads run on CPU %d for the timings, this program's on the others\n", cpu);
    current() = this;
    static const bool registered = std::atexit([] {
      if (current()) current()->giveBack();
    }) == 0;
    (void)registered;
  }
  explicit ServerOnOneCPU(long pid) : ServerOnOneCPU(std::vector<long>{pid}) {}
  ServerOnOneCPU(const ServerOnOneCPU&) = delete;
  ServerOnOneCPU& operator=(const ServerOnOneCPU&) = delete;
  ~ServerOnOneCPU() { giveBack(); }

 private:
  static ServerOnOneCPU*& current() {
    static ServerOnOneCPU* held = nullptr;
    return held;
  }

  void giveBack() {
    if (current() == this) current() = nullptr;
    if (pids_.empty()) return;
    for (std::size_t i = 0; i < pids_.size(); ++i) applyToThreads(pids_[i], serverHad_[i]);
    applyToThreads(getpid(), selfHad_);
    pids_.clear();
  }

  static bool applyToThreads(long pid, const cpu_set_t& cpus) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return false;
    bool all = true;
    while (const dirent* entry = readdir(dir)) {
      const long tid = std::atol(entry->d_name);
      if (tid > 0 && sched_setaffinity(static_cast<pid_t>(tid), sizeof cpus, &cpus) != 0) all = false;
    }
    closedir(dir);
    return all;
  }

  std::vector<long> pids_;
  std::vector<cpu_set_t> serverHad_;
  cpu_set_t selfHad_{};
};

// Runs `work` in this process; peakMB is the peak above the memory resident before it.
// `serverClock`, when given, reads the server's CPU seconds before and after.
inline Sample measure(const std::function<void()>& work, const std::function<double()>& serverClock = nullptr) {
  malloc_trim(0);  // what earlier runs freed is not counted as held
  resetPeak();
  const double before = residentMB();
  const double server = serverClock ? serverClock() : -1;
  const double cpu = processCPU();
  const auto start = std::chrono::steady_clock::now();
  work();
  Sample s;
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.cpu = processCPU() - cpu;
  s.peakMB = std::max(0.0, peakResidentMB() - before);
  if (server >= 0) s.serverCPU = serverClock() - server;
  return s;
}

// Runs a command through /bin/sh in a child process, standard output to `outputPath`
// (none: discarded). Its peak memory comes from GNU time, whose child starts from time's
// small image: a child of ours would count our own pages from before its exec.
inline Sample runCommand(const std::string& command, const std::string& outputPath = "/dev/null") {
  char report[] = "/tmp/orvel-bench-time.XXXXXX";
  const int reportFD = mkstemp(report);
  if (reportFD >= 0) close(reportFD);
  const auto start = std::chrono::steady_clock::now();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const char* argv[] = {"/usr/bin/time", "-f", "%M", "-o", report, "/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/usr/bin/time", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    std::fprintf(stderr, "cannot start GNU time (scripts/install-deps installs it): %s\n", command.c_str());
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Sample s;
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  std::ifstream peak(report);
  long kilobytes = 0;
  peak >> kilobytes;
  std::remove(report);
  s.peakMB = kilobytes / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "command failed (status %d): %s\n", status, command.c_str());
    std::exit(1);
  }
  return s;
}

struct Series {
  Series(std::string n, std::function<Sample()> r) : name(std::move(n)), run(std::move(r)) {}
  std::string name;
  std::function<Sample()> run;
  std::vector<Sample> samples;

  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  std::vector<double> of(double Sample::*field) const {
    std::vector<double> v;
    for (const auto& s : samples) v.push_back(s.*field);
    return v;
  }
  double minWall() const {
    auto v = of(&Sample::wall);
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
  }
  double maxWall() const {
    auto v = of(&Sample::wall);
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  }
  double medianWall() const { return median(of(&Sample::wall)); }
  double medianCPU() const { return median(of(&Sample::cpu)); }
  double maxPeak() const {
    auto v = of(&Sample::peakMB);
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  }
};

inline void printRun(const char* round, const Series& s, const Sample& last) {
  std::printf("  round %s  %-34s wall %8.3f s  cpu %8.3f s  peak %8.1f MB", round, s.name.c_str(), last.wall, last.cpu,
              last.peakMB);
  if (last.serverCPU >= 0) std::printf("  server cpu %6.3f s", last.serverCPU);
  std::printf("\n");
  std::fflush(stdout);
}

// Runs every series once per round, in turn, `rounds` times; prints each run.
inline void interleave(std::vector<Series*> series, int rounds) {
  for (int round = 1; round <= rounds; ++round)
    for (auto* s : series) {
      s->samples.push_back(s->run());
      printRun(std::to_string(round).c_str(), *s, s->samples.back());
    }
}

// How the series of a server benchmark take turns.
struct Turns {
  int rounds = 5;
  // Rounds run first and not counted: the first run of each series fills the server's
  // and the system's caches, grows the allocator's heaps and starts the threads and
  // connections that every later run finds ready.
  int warmUps = 1;
  // Each round starts one series further on, so that no series always runs right after
  // the same other one (after a run that freed much memory, or left the server busy).
  bool rotate = true;
};

// Runs the series as `turns` says; prints each run.
inline void interleave(std::vector<Series*> series, const Turns& turns) {
  const std::size_t n = series.size();
  for (int round = 1 - turns.warmUps; round <= turns.rounds; ++round) {
    const std::size_t first = turns.rotate && round > 0 ? static_cast<std::size_t>(round - 1) % n : 0;
    for (std::size_t k = 0; k < n; ++k) {
      Series& s = *series[(first + k) % n];
      const Sample sample = s.run();
      if (round > 0) s.samples.push_back(sample);
      printRun(round > 0 ? std::to_string(round).c_str() : "w", s, sample);
    }
  }
}

inline void summary(const Series& s) {
  std::printf("%-36s wall min %.3f / median %.3f s, cpu median %.3f s, peak %.1f MB", s.name.c_str(), s.minWall(),
              s.medianWall(), s.medianCPU(), s.maxPeak());
  if (!s.samples.empty() && s.samples.front().serverCPU >= 0)
    std::printf(", server cpu median %.3f s", Series::median(s.of(&Sample::serverCPU)));
  std::printf("\n");
}

// Each run's wall time for each second of CPU the server spent on it: near 1 when the
// client kept up and the server set the pace, above 1 when the server waited on the
// client. Wall time itself follows the server's speed, which on a shared machine can
// change twofold from one run to the next for the same scan; this figure does not.
inline void serverPace(const Series& s) {
  std::vector<double> pace;
  for (const auto& sample : s.samples)
    if (sample.serverCPU > 0) pace.push_back(sample.wall / sample.serverCPU);
  if (pace.empty()) return;
  std::printf("%-36s wall per second of server cpu: median %.2f (%.2f to %.2f)\n", s.name.c_str(),
              Series::median(pace), *std::min_element(pace.begin(), pace.end()),
              *std::max_element(pace.begin(), pace.end()));
}

// "ours / theirs" by the medians of wall time (and of the best runs).
inline void ratio(const Series& ours, const Series& theirs) {
  std::printf("ratio %s / %s: median %.2f (min %.2f), cpu %.2f\n", ours.name.c_str(), theirs.name.c_str(),
              ours.medianWall() / theirs.medianWall(), ours.minWall() / theirs.minWall(),
              ours.medianCPU() / std::max(theirs.medianCPU(), 1e-9));
}

// Each round's ratio of "ours" to "theirs", runs of the same round measured close together
// under the same load: the median and the range of those ratios. A wide range says the
// machine was not quiet enough for the figure to settle.
inline void roundRatio(const Series& ours, const Series& theirs) {
  std::vector<double> wall, cpu;
  for (std::size_t i = 0; i < std::min(ours.samples.size(), theirs.samples.size()); ++i) {
    wall.push_back(ours.samples[i].wall / theirs.samples[i].wall);
    cpu.push_back(ours.samples[i].cpu / std::max(theirs.samples[i].cpu, 1e-9));
  }
  if (wall.empty()) return;
  std::printf("round by round %s / %s: wall median %.2f (%.2f to %.2f), cpu median %.2f\n", ours.name.c_str(),
              theirs.name.c_str(), Series::median(wall), *std::min_element(wall.begin(), wall.end()),
              *std::max_element(wall.begin(), wall.end()), Series::median(cpu));
}

// Both ratios of "ours" to "theirs", when both were run (ORVEL_BENCH_ONLY may leave one out).
inline void compare(const Series& ours, const Series& theirs) {
  if (ours.samples.empty() || theirs.samples.empty()) return;
  ratio(ours, theirs);
  roundRatio(ours, theirs);
}

// The goals a benchmark states, each printed with its verdict as it is judged, and the
// benchmark's exit status from them: 0 when every goal judged was met, 2 when one missed.
class Goals {
 public:
  // "ours / theirs" by the median wall time at most `wall`, and by the median CPU at most
  // `cpu` where one is given; judged only when both series ran.
  void ratio(const Series& ours, const Series& theirs, double wall, double cpu = 0) {
    if (ours.samples.empty() || theirs.samples.empty()) return;
    const double wallRatio = ours.medianWall() / theirs.medianWall();
    judge(ours.name + " / " + theirs.name + " wall time", wallRatio, wall, "x");
    if (cpu > 0) judge(ours.name + " / " + theirs.name + " cpu", ours.medianCPU() / std::max(theirs.medianCPU(), 1e-9), cpu, "x");
  }
  // A figure that must stay below its goal (`unit` is printed after both).
  void below(const std::string& what, double value, double goal, const char* unit) { judge(what, value, goal, unit, true); }
  void atMost(const std::string& what, double value, double goal, const char* unit) { judge(what, value, goal, unit); }

  // Prints the sum of the verdicts; the benchmark's exit status.
  int verdict() const {
    std::printf("verdict: %d of %d goals met%s\n", judged_ - missed_, judged_, missed_ ? ", a goal was MISSED" : "");
    return missed_ ? 2 : 0;
  }

 private:
  void judge(const std::string& what, double value, double goal, const char* unit, bool strictly = false) {
    const bool met = strictly ? value < goal : value <= goal;
    std::printf("goal: %s %.2f%s, %s %.2f%s: %s\n", what.c_str(), value, unit, strictly ? "under" : "at most", goal,
                unit, met ? "met" : "MISSED");
    ++judged_;
    if (!met) ++missed_;
  }
  int judged_ = 0;
  int missed_ = 0;
};

// What `read` gives; a benchmark whose test services are not set up stops, saying why.
template <class Read>
auto orStop(Read read) {
  try {
    return read();
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::exit(2);
  }
}

// Reads `stream` to its end and counts its rows, every one made into values, giving each
// emptied batch back to the thread that made it, as the application's consumers do; `onFirstBatch` is called as the
// first batch arrives.
inline long drainRows(orvel::Stream<orvel::ResultEvent>& stream, const std::function<void()>& onFirstBatch = nullptr) {
  long rows = 0;
  orvel::SpentRowPool pool;
  while (auto event = stream.next()) {
    if (event->kind() != orvel::ResultEvent::Kind::rows) continue;
    if (rows == 0 && onFirstBatch) onFirstBatch();
    rows += static_cast<long>(event->rowBatch().size());
    orvel::giveBackRows(*event, stream);
  }
  return rows;
}

// Reads the text of every cell of the first rows a grid shows, as its first paint does, and
// counts those that are not NULL: a result buffer makes the values of the rows read.
inline std::size_t readFirstScreen(const orvel::ResultRows& rows, std::size_t shown = 60) {
  std::size_t present = 0;
  for (std::size_t i = 0; i < std::min(shown, rows.size()); ++i)
    for (const auto& cell : rows[i]) present += cell.displayString().has_value() ? 1 : 0;
  return present;
}

// Reads every cell of every row once, as an export or a copy of every row does; counts
// those that are not NULL.
inline std::size_t readThrough(const orvel::ResultRows& rows) {
  std::size_t present = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (const auto& cell : rows[i]) present += cell.isNull() ? 0 : 1;
  return present;
}

// The states a held result is brought to, in this order: as it came, every row copied out
// slice by slice (an export of the held rows, a copy of all of them), its first screen read
// (a grid's first paint), every row read once where it is held (a scroll over all), and
// every row read once more.
inline constexpr const char* kHeldStates[] = {"unread", "copied out", "first screen", "read through", "read again"};
inline constexpr std::size_t kHeldStateCount = 5;

// Copies every row out a slice at a time, as the export of a held result reads them;
// counts the cells that are not NULL.
inline std::size_t copyOut(const orvel::ResultRows& rows, std::size_t slice = 4000) {
  std::size_t present = 0;
  for (std::size_t first = 0; first < rows.size(); first += slice)
    for (const auto& row : rows.copy(first, first + slice))
      for (const auto& cell : row) present += cell.isNull() ? 0 : 1;
  return present;
}

// What a state asks of a held result (see kHeldStates), past the first.
inline std::size_t reachHeldState(const orvel::ResultRows& rows, std::size_t state) {
  return state == 1 ? copyOut(rows) : state == 2 ? readFirstScreen(rows) : readThrough(rows);
}

// The memory a held result takes in each state, above what the process held before it
// came: the allocator's bytes handed out (heldBytes) and resident memory, in MB.
struct HeldStates {
  double heapMB[kHeldStateCount] = {};
  double residentMB[kHeldStateCount] = {};
  double leftResidentMB = 0;  // once let go and freed, before anything else hands pages back
  double residentBefore = 0;
};

// Brings a held result through the states: `reach(state)` does what the state asks (the
// first, nothing more than holding it) and the figures are taken after it.
inline HeldStates heldStates(double heapBefore, double residentBefore,
                             const std::function<void(std::size_t state)>& reach) {
  HeldStates out;
  out.residentBefore = residentBefore;
  for (std::size_t state = 0; state < kHeldStateCount; ++state) {
    reach(state);
    out.heapMB[state] = (heldBytes() - heapBefore) / 1e6;
    out.residentMB[state] = residentMB() - residentBefore;
  }
  return out;
}

// Prints the held figures of `ours` against `theirs` (the client library's own result),
// round by round as min and median, and judges each state's median ratio, heap and
// resident, against `goal`.
inline void compareHeld(const char* oursName, const std::vector<HeldStates>& ours, const char* theirsName,
                        const std::vector<HeldStates>& theirs, double goal, Goals& goals) {
  if (ours.empty() || theirs.empty()) return;
  auto figures = [](const std::vector<HeldStates>& runs, std::size_t state, bool heap) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(heap ? r.heapMB[state] : r.residentMB[state]);
    return v;
  };
  std::printf("held, above the memory before it came (MB, median [min] of %zu and %zu runs):\n", ours.size(),
              theirs.size());
  for (std::size_t state = 0; state < kHeldStateCount; ++state) {
    for (bool heap : {true, false}) {
      auto o = figures(ours, state, heap);
      auto t = figures(theirs, state, heap);
      const double om = Series::median(o), tm = Series::median(t);
      std::printf("  %-12s %-8s %s %7.1f [%7.1f], %s %7.1f [%7.1f], ratio %.2f\n", kHeldStates[state],
                  heap ? "heap" : "resident", oursName, om, *std::min_element(o.begin(), o.end()), theirsName, tm,
                  *std::min_element(t.begin(), t.end()), om / std::max(tm, 1e-9));
    }
  }
  std::vector<double> oursLeft, theirsLeft;
  for (const auto& r : ours) oursLeft.push_back(r.leftResidentMB);
  for (const auto& r : theirs) theirsLeft.push_back(r.leftResidentMB);
  std::printf("  resident left once let go: %s %.1f MB, %s %.1f MB (medians)\n", oursName, Series::median(oursLeft),
              theirsName, Series::median(theirsLeft));
  for (std::size_t state = 0; state < kHeldStateCount; ++state)
    for (bool heap : {true, false})
      goals.atMost(std::string("held ") + kHeldStates[state] + (heap ? " heap" : " resident") + " / " + theirsName,
                   Series::median(figures(ours, state, heap)) /
                       std::max(Series::median(figures(theirs, state, heap)), 1e-9),
                   goal, "x");
}

inline std::string env(const char* name) {
  return orStop([&] { return orvel::testing::requiredEnv(name); });
}

// The database servers of scripts/test-services.
inline orvel::ConnectionConfig postgresConfig() {
  return orStop([] { return orvel::testing::testPostgresConfig("bench"); });
}
inline orvel::ConnectionConfig mysqlConfig() {
  return orStop([] { return orvel::testing::testMySQLConfig("bench"); });
}

// The test PostgreSQL server as psql's connection string.
inline std::string psqlConnection() {
  return "host=" + env("DIZUVAD_TEST_PG_HOST") + " port=" + env("DIZUVAD_TEST_PG_PORT") +
         " user=" + env("DIZUVAD_TEST_PG_USER") + " password=" + env("DIZUVAD_TEST_PG_PASSWORD") +
         " dbname=" + env("DIZUVAD_TEST_PG_DATABASE") + " sslmode=disable";
}

inline int rounds(int fallback) {
  const char* v = std::getenv("ORVEL_BENCH_ROUNDS");
  return v && *v ? std::max(1, std::atoi(v)) : fallback;
}

// The series ORVEL_BENCH_ONLY names (all when it is unset), to profile one alone or to
// interleave two without the others: a list of parts separated by commas, each of which
// picks the series of exactly that name, or where there is none every series whose name
// holds it.
inline std::vector<Series*> selected(std::vector<Series*> series) {
  const char* only = std::getenv("ORVEL_BENCH_ONLY");
  if (!only || !*only) return series;
  std::vector<bool> keep(series.size(), false);
  std::string list = only;
  for (std::size_t from = 0; from <= list.size();) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    const std::string part = list.substr(from, comma - from);
    from = comma + 1;
    if (part.empty()) continue;
    const auto exact = std::find_if(series.begin(), series.end(), [&](Series* s) { return s->name == part; });
    for (std::size_t i = 0; i < series.size(); ++i)
      if (exact != series.end() ? series[i] == *exact : series[i]->name.find(part) != std::string::npos)
        keep[i] = true;
  }
  std::vector<Series*> kept;
  for (std::size_t i = 0; i < series.size(); ++i)
    if (keep[i]) kept.push_back(series[i]);
  return kept;
}

// Turns from ORVEL_BENCH_ROUNDS (or `fallback` rounds) and ORVEL_BENCH_WARMUPS (1 unless set).
inline Turns turns(int fallback) {
  Turns t;
  t.rounds = rounds(fallback);
  const char* w = std::getenv("ORVEL_BENCH_WARMUPS");
  if (w && *w) t.warmUps = std::max(0, std::atoi(w));
  return t;
}

}  // namespace bench
