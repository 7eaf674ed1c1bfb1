// A burst of later starts handing their files to the running window, as a file manager
// starts the program for each of thousands of selected files. The window runs (the built
// program, on the offscreen platform, in a scratch home of its own) with one file open and
// idles; then, in each round, 4,000 starts' messages each hand it one SQLite file over its
// socket, 32 under way at once, and the window opens each as File > Open does. Meanwhile its
// threads and resident memory are sampled; once it has settled (its CPU still for two
// seconds) its resident memory is read again, and its log says how many files it opened.
// The peer is the same window's resident memory before the first burst. The goals: the
// settled window no larger than 1.25 times that, at most 64 threads at any time, and every
// path taken.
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
  double burstSeconds = 0;
  int taken = 0;
  int opened = 0;  // databases the window opened
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [PATHS] [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string program = fs::absolute(argv[1]).string();
  const int paths = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
  const fs::path home = fs::temp_directory_path() / ("orvel-hand-off-" + std::to_string(getpid()));
  for (const char* sub : {"config", "data", "cache", "run", "files"}) fs::create_directories(home / sub);
  fs::permissions(home / "run", fs::perms::owner_all);
  std::vector<fs::path> files;
  for (int i = 0; i < paths; ++i) {
    files.push_back(home / "files" / ("notes-" + std::to_string(i) + ".sqlite"));
    makeDatabase(files.back());
  }

  // The window's environment, and this program's own, so that both find the same socket.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("XDG_", 0) != 0 && entry.rfind("HOME=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
      env.push_back(entry);
  }
  const std::pair<const char*, fs::path> folders[] = {{"XDG_CONFIG_HOME", home / "config"},
                                                      {"XDG_DATA_HOME", home / "data"},
                                                      {"XDG_CACHE_HOME", home / "cache"},
                                                      {"XDG_RUNTIME_DIR", home / "run"},
                                                      {"HOME", home}};
  for (const auto& [name, folder] : folders) {
    env.push_back(std::string(name) + "=" + folder.string());
    setenv(name, folder.c_str(), 1);
  }
  env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> args = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t quiet;  // the window's own messages are not this program's output
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid, program.c_str(), &quiet, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) {
    std::perror("posix_spawn");
    return 2;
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
    kill(pid, SIGKILL);
    return 2;
  }
  // One file handed over first, so that the memory before each burst is that of a window
  // working on a database, as it is after the burst.
  if (!handOver(*socketPath, files.front())) {
    std::fprintf(stderr, "the window did not take a file\n");
    kill(pid, SIGKILL);
    return 2;
  }
  waitUntilSettled(pid);

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("hand-off of %d paths to the running window, %d rounds, load average %.2f at the start\n", paths,
              rounds, load[0]);
  std::vector<Round> done;
  for (int r = 1; r <= rounds; ++r) {
    Round round;
    const int loggedBefore = connectionsLogged(home / "run");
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
        for (std::size_t i; (i = next++) < files.size();) taken += handOver(*socketPath, files[i]) ? 1 : 0;
      });
    for (auto& s : starts) s.join();
    round.taken = taken;
    round.burstSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    waitUntilSettled(pid);
    sampling = false;
    sampler.join();
    round.settled = residentMB(pid);
    round.opened = connectionsLogged(home / "run") - loggedBefore;
    std::printf(
        "  round %d: %d of %d taken in %.2f s, %d opened (each replaces the one before); threads %ld before, at most %ld; resident %.1f MB before, peak %.1f, "
        "settled %.1f (%.2fx before the first round), %ld threads\n",
        r, round.taken, paths, round.burstSeconds, round.opened, round.threadsBefore, round.mostThreads, round.before, round.peak,
        round.settled, round.settled / std::max(done.empty() ? round.before : done.front().before, 1e-9),
        statusOf(pid, "Threads"));
    std::fflush(stdout);
    done.push_back(round);
  }
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  fs::remove_all(home);

  std::vector<double> settled, threads;
  for (const auto& r : done) {
    settled.push_back(r.settled / done.front().before);
    threads.push_back(static_cast<double>(r.mostThreads));
  }
  std::printf("settled / before the first round: min %.2f, median %.2f; most threads: min %.0f, median %.0f\n",
              *std::min_element(settled.begin(), settled.end()), bench::Series::median(settled),
              *std::min_element(threads.begin(), threads.end()), bench::Series::median(threads));
  bench::Goals goals;
  for (std::size_t i = 0; i < done.size(); ++i) {
    const std::string name = "round " + std::to_string(i + 1);
    goals.atMost(name + " settled resident / before the first round", settled[i], kGoalRatio, "x");
    goals.atMost(name + " most threads", threads[i], kGoalThreads, "");
    goals.atMost(name + " paths not taken", paths - done[i].taken, 0, "");
    goals.atMost(name + " bursts that opened no database", done[i].opened > 0 ? 0 : 1, 0, "");
  }
  return goals.verdict();
}
