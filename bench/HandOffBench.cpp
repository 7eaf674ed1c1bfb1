// A burst of later starts handing their files to the running window, as a file manager
// starts the program for each of thousands of selected files. The window runs (the built
// program, on the offscreen platform, in a scratch home of its own) and idles; then, in each
// round, 4,000 starts' messages each hand it one SQLite file over its socket, 32 under way
// at once, and the window opens each as File > Open does. Meanwhile its threads and
// resident memory are sampled; once it has settled (its CPU still for two seconds) its
// resident memory is read again, and its log says how many files it opened.
//
// Two states of the window, their rounds interleaved (the order turns each round):
//   working  one window for every round, with a file open before the first burst; its
//            peer is its own resident memory before the first burst, so what a burst
//            leaves behind adds up over the rounds;
//   empty    a window started anew for each round with no database open; its peer is its
//            own resident memory before the burst, so the first database it opens counts.
// The goals, for both: the settled window no larger than 1.25 times its peer (every round,
// and the median), at most 64 threads at any time, and every path taken.
//
// Usage: orvel_bench_hand_off PROGRAM [PATHS] [ROUNDS]   (4,000 paths, 2 rounds)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "OrvelCore/DiagnosticLog.h"
#include "OrvelPlatform/InstanceRendezvous.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kGoalRatio = 1.25;
constexpr long kGoalThreads = 64;
// Starts under way at once: a file manager starts the program for every file it opens, and
// each start takes a while to reach the window.
constexpr int kStartsAtOnce = 32;

long statusOf(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return 0;
}

double residentMB(pid_t pid) { return statusOf(pid, "VmRSS") / 1024.0; }

// A database of one small table, as a user's files are.
void makeDatabase(const fs::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY, title TEXT, body TEXT)", nullptr,
                   nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot make %s\n", file.c_str());
    std::exit(2);
  }
  sqlite3_close(db);
}

// What a later start sends: its length (4 bytes, big-endian), then {"open": [path]}.
std::string message(const fs::path& file) {
  const std::string body = "{\"open\":[\"" + file.string() + "\"]}";
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
  return out + body;
}

// Hands one file over as a start does and waits for the window's answer: true when taken.
bool handOver(const fs::path& socketPath, const fs::path& file) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  bool taken = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string m = message(file);
    char answer = 0;
    taken = ::write(fd, m.data(), m.size()) == static_cast<ssize_t>(m.size()) && ::read(fd, &answer, 1) == 1 &&
            answer == '\x01';
  }
  ::close(fd);
  return taken;
}

// User and system time of the process, in clock ticks.
unsigned long long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long long total = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) total += std::stoull(field);
  return total;
}

// Waits until the process has used no CPU for two seconds (at most two minutes).
void waitUntilSettled(pid_t pid) {
  const auto deadline = Clock::now() + 2min;
  auto last = cpuTicks(pid);
  auto stillSince = Clock::now();
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    const auto now = cpuTicks(pid);
    if (now != last) {
      last = now;
      stillSince = Clock::now();
    } else if (Clock::now() - stillSince >= 2s) {
      return;
    }
  }
}

// How often the window's log says that a database was opened.
int connectionsLogged(const fs::path& runtime) {
  int count = 0;
  for (const bool testRun : {false, true}) {
    std::ifstream in(runtime / orvel::DiagnosticLog::fileName(testRun));
    for (std::string line; std::getline(in, line);) count += line.find("workspace connected") != std::string::npos;
  }
  return count;
}

struct Round {
  double before = 0;
  double peak = 0;
  double settled = 0;
  long threadsBefore = 0;
  long mostThreads = 0;
  long threadsSettled = 0;
  double burstSeconds = 0;
  int taken = 0;
  int opened = 0;  // databases the window opened
};

// The program running as a window in a scratch home of its own, listening on its socket.
struct Window {
  pid_t pid = 0;
  fs::path home;
  fs::path socket;
};

// The folders of a window's home, in the form of an environment.
std::vector<std::pair<std::string, fs::path>> folders(const fs::path& home) {
  return {{"XDG_CONFIG_HOME", home / "config"},
          {"XDG_DATA_HOME", home / "data"},
          {"XDG_CACHE_HOME", home / "cache"},
          {"XDG_RUNTIME_DIR", home / "run"},
          {"HOME", home}};
}

void stopWindow(Window& window) {
  if (window.pid <= 0) return;
  kill(window.pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(window.pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
  if (waitpid(window.pid, &status, WNOHANG) == 0) {
    kill(window.pid, SIGKILL);
    waitpid(window.pid, &status, 0);
  }
  window.pid = 0;
  std::error_code ignored;
  fs::remove_all(window.home, ignored);
}

// Starts the program in a new scratch home and waits until it listens and has settled;
// none when it does not listen within a minute.
std::optional<Window> startWindow(const std::string& program, const fs::path& home) {
  Window window{0, home, {}};
  for (const char* sub : {"config", "data", "cache", "run"}) fs::create_directories(home / sub);
  fs::permissions(home / "run", fs::perms::owner_all);
  // The window's environment, and this program's own, so that both find the same socket.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("XDG_", 0) != 0 && entry.rfind("HOME=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
      env.push_back(entry);
  }
  for (const auto& [name, folder] : folders(home)) {
    env.push_back(name + "=" + folder.string());
    setenv(name.c_str(), folder.c_str(), 1);
  }
  env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> args = {const_cast<char*>(program.c_str()), nullptr};
  posix_spawn_file_actions_t quiet;  // the window's own messages are not this program's output
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&window.pid, program.c_str(), &quiet, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) {
    std::perror("posix_spawn");
    return std::nullopt;
  }
  // The window listens once it has said on which socket, in the lock file beside its store.
  std::optional<fs::path> socketPath;
  for (auto deadline = Clock::now() + 60s; !socketPath && Clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
    try {
      socketPath = orvel::instance::InstanceLock::published(orvel::instance::lockPath());
      if (socketPath && !fs::exists(*socketPath)) socketPath.reset();
    } catch (const std::exception&) {
    }
  }
  if (!socketPath) {
    std::fprintf(stderr, "the window did not listen\n");
    stopWindow(window);
    return std::nullopt;
  }
  window.socket = *socketPath;
  waitUntilSettled(window.pid);
  return window;
}

// One burst of every file handed to `window` by starts under way at once.
Round burst(const Window& window, const std::vector<fs::path>& files) {
  Round round;
  const pid_t pid = window.pid;
  const int loggedBefore = connectionsLogged(window.home / "run");
  round.before = residentMB(pid);
  round.threadsBefore = statusOf(pid, "Threads");
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      round.peak = std::max(round.peak, residentMB(pid));
      round.mostThreads = std::max(round.mostThreads, statusOf(pid, "Threads"));
      std::this_thread::sleep_for(5ms);
    }
  });
  const auto start = Clock::now();
  std::atomic<std::size_t> next{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> starts;
  for (int s = 0; s < kStartsAtOnce; ++s)
    starts.emplace_back([&] {
      for (std::size_t i; (i = next++) < files.size();) taken += handOver(window.socket, files[i]) ? 1 : 0;
    });
  for (auto& s : starts) s.join();
  round.taken = taken;
  round.burstSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  waitUntilSettled(pid);
  sampling = false;
  sampler.join();
  round.settled = residentMB(pid);
  round.threadsSettled = statusOf(pid, "Threads");
  round.opened = connectionsLogged(window.home / "run") - loggedBefore;
  return round;
}

// The rounds of one state, each measured against its peer.
struct State {
  const char* name;
  std::vector<Round> rounds;
  std::vector<double> peers;  // the resident memory each round is measured against
  std::vector<double> ratios() const {
    std::vector<double> out;
    for (std::size_t i = 0; i < rounds.size(); ++i) out.push_back(rounds[i].settled / std::max(peers[i], 1e-9));
    return out;
  }
};

void printRound(const State& state, const Round& round, int paths) {
  std::printf(
      "  %-8s round %zu: %d of %d taken in %.2f s, %d opened (each replaces the one before); threads %ld before, at "
      "most %ld, %ld settled; resident %.1f MB before, peak %.1f, settled %.1f (%.2fx its peer, %.1f MB)\n",
      state.name, state.rounds.size(), round.taken, paths, round.burstSeconds, round.opened, round.threadsBefore,
      round.mostThreads, round.threadsSettled, round.before, round.peak, round.settled,
      round.settled / std::max(state.peers.back(), 1e-9), state.peers.back());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [PATHS] [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string program = fs::absolute(argv[1]).string();
  const int paths = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
  const fs::path scratch = fs::temp_directory_path() / ("orvel-hand-off-" + std::to_string(getpid()));
  fs::create_directories(scratch / "files");
  std::vector<fs::path> files;
  for (int i = 0; i < paths; ++i) {
    files.push_back(scratch / "files" / ("notes-" + std::to_string(i) + ".sqlite"));
    makeDatabase(files.back());
  }

  auto working = startWindow(program, scratch / "working");
  if (!working) return 2;
  // One file handed over first, so that the memory before each burst is that of a window
  // working on a database, as it is after the burst.
  if (!handOver(working->socket, files.front())) {
    std::fprintf(stderr, "the window did not take a file\n");
    stopWindow(*working);
    return 2;
  }
  waitUntilSettled(working->pid);

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("hand-off of %d paths to the running window, %d rounds of each state, load average %.2f at the start\n",
              paths, rounds, load[0]);
  State workingState{"working", {}, {}}, emptyState{"empty", {}, {}};
  bool failed = false;
  for (int r = 1; r <= rounds && !failed; ++r) {
    for (int side = 0; side < 2 && !failed; ++side) {
      if ((side == 0) == (r % 2 == 1)) {
        auto round = burst(*working, files);
        workingState.peers.push_back(workingState.rounds.empty() ? round.before : workingState.rounds.front().before);
        workingState.rounds.push_back(round);
        printRound(workingState, round, paths);
      } else {
        auto empty = startWindow(program, scratch / ("empty-" + std::to_string(r)));
        if (!empty) {
          failed = true;
          break;
        }
        auto round = burst(*empty, files);
        stopWindow(*empty);
        emptyState.peers.push_back(round.before);
        emptyState.rounds.push_back(round);
        printRound(emptyState, round, paths);
      }
    }
  }
  stopWindow(*working);
  getloadavg(load, 3);
  std::printf("load average %.2f at the end\n", load[0]);
  fs::remove_all(scratch);
  if (failed) return 2;

  bench::Goals goals;
  for (const State* state : {&workingState, &emptyState}) {
    const auto ratios = state->ratios();
    std::vector<double> threads;
    for (const auto& r : state->rounds) threads.push_back(static_cast<double>(r.mostThreads));
    std::printf("%-8s settled / peer: min %.2f, median %.2f, worst %.2f; most threads: min %.0f, median %.0f, worst %.0f\n",
                state->name, *std::min_element(ratios.begin(), ratios.end()), bench::Series::median(ratios),
                *std::max_element(ratios.begin(), ratios.end()), *std::min_element(threads.begin(), threads.end()),
                bench::Series::median(threads), *std::max_element(threads.begin(), threads.end()));
    const std::string prefix = state->name;
    goals.atMost(prefix + " median settled resident / peer", bench::Series::median(ratios), kGoalRatio, "x");
    for (std::size_t i = 0; i < state->rounds.size(); ++i) {
      const std::string name = prefix + " round " + std::to_string(i + 1);
      goals.atMost(name + " settled resident / peer", ratios[i], kGoalRatio, "x");
      goals.atMost(name + " most threads", threads[i], kGoalThreads, "");
      goals.atMost(name + " paths not taken", paths - state->rounds[i].taken, 0, "");
      goals.atMost(name + " bursts that opened no database", state->rounds[i].opened > 0 ? 0 : 1, 0, "");
    }
  }
  return goals.verdict();
}
