// Start-up as a user meets it: the time from starting the program to its main window being
// mapped on an X server, and the memory it holds once idle, for a first start (a new store)
// and a warm start (the store the first start made), in interleaved rounds. It also names the
// libraries only diagrams need, should any of them be resident in the idle program.
//
// Usage: orvel_bench_startup PROGRAM [ROUNDS]   (default 5 rounds)
// Needs an X server in $DISPLAY (Xvfb will do; scripts/bench-startup starts one).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Round {
  double mappedMS = -1;
  double idleMB = 0;
  std::map<std::string, double> heavyMB;  // resident size of each library only diagrams need
};

// The libraries that a window without diagrams should not hold: the web engine and what its
// OpenGL context brings (the software rasteriser and its LLVM back end).
const char* const kHeavy[] = {"libLLVM", "libQt6WebEngineCore", "libQt6Quick.so", "swrast_dri", "libgallium"};

double residentMB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) / 1024.0;
  return 0;
}

// Sums the Rss lines of the mappings whose path names one of the heavy libraries.
std::map<std::string, double> heavyResident(pid_t pid) {
  std::map<std::string, double> sizes;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  const char* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
      current = nullptr;
      for (const char* name : kHeavy)
        if (line.find(name) != std::string::npos) current = name;
      continue;
    }
    if (current && line.rfind("Rss:", 0) == 0) sizes[current] += std::atol(line.c_str() + 4) / 1024.0;
  }
  return sizes;
}

Round runOnce(const std::string& program, const fs::path& home) {
  Round round;
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x)) {
    std::fprintf(stderr, "startup bench: no X server in $DISPLAY\n");
    std::exit(2);
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x);

  const std::string config = "XDG_CONFIG_HOME=" + (home / "config").string();
  const std::string data = "XDG_DATA_HOME=" + (home / "data").string();
  const std::string cache = "XDG_CACHE_HOME=" + (home / "cache").string();
  const std::string homeVar = "HOME=" + home.string();
  const std::string display = std::string("DISPLAY=") + std::getenv("DISPLAY");
  std::vector<std::string> env = {config, data, cache, homeVar, display, "QT_QPA_PLATFORM=xcb",
                                  "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) env.push_back(std::string("XDG_RUNTIME_DIR=") + runtime);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};

  pid_t pid = 0;
  const auto started = Clock::now();
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
    std::perror("posix_spawn");
    std::exit(2);
  }
  // The first top-level window mapped (not an override-redirect one such as a tooltip).
  const int fd = xcb_get_file_descriptor(x);
  while (Clock::now() - started < std::chrono::seconds(20)) {
    xcb_generic_event_t* event = xcb_poll_for_event(x);
    if (!event) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fd, &set);
      timeval wait{0, 20000};
      select(fd + 1, &set, nullptr, nullptr, &wait);
      continue;
    }
    const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                        !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
    std::free(event);
    if (mapped) {
      round.mappedMS = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      break;
    }
  }
  xcb_disconnect(x);
  // Idle: the window is up and nothing is asked of it.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  round.idleMB = residentMB(pid);
  round.heavyMB = heavyResident(pid);
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return round;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Prints the round's figures and judges its goals: a mapped window under 200 ms and idle
// memory under 80 MB, every round. True when both were met.
bool report(const char* name, const std::vector<Round>& rounds) {
  std::vector<double> mapped, idle;
  std::map<std::string, double> heavy;
  for (const auto& r : rounds) {
    mapped.push_back(r.mappedMS);
    idle.push_back(r.idleMB);
    for (const auto& [lib, mb] : r.heavyMB) heavy[lib] = std::max(heavy[lib], mb);
  }
  std::printf("%-11s mapped window: min %6.1f ms  median %6.1f ms | idle resident: min %6.1f MB  median %6.1f MB\n",
              name, *std::min_element(mapped.begin(), mapped.end()), median(mapped),
              *std::min_element(idle.begin(), idle.end()), median(idle));
  for (const auto& [lib, mb] : heavy) std::printf("%-11s   resident while idle: %s %.1f MB\n", name, lib.c_str(), mb);
  const double slowest = *std::max_element(mapped.begin(), mapped.end());
  const double largest = *std::max_element(idle.begin(), idle.end());
  const bool met = slowest < 200 && largest < 80;
  std::printf("goal: %s, slowest mapped window %.1f ms under 200 ms, largest idle %.1f MB under 80 MB: %s\n", name,
              slowest, largest, met ? "met" : "MISSED");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string program = fs::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path scratch = fs::temp_directory_path() / ("orvel-startup-" + std::to_string(getpid()));
  std::vector<Round> first, warm;
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  for (int i = 0; i < rounds; ++i) {
    const fs::path home = scratch / std::to_string(i);
    fs::create_directories(home);
    first.push_back(runOnce(program, home));  // a new store
    warm.push_back(runOnce(program, home));   // the store just made
  }
  fs::remove_all(scratch);
  std::printf("start-up of %s, %d interleaved rounds, load average %.2f at the start\n", program.c_str(), rounds,
              load[0]);
  const bool firstMet = report("first start", first);
  const bool warmMet = report("warm start", warm);
  std::printf("verdict: %s\n", firstMet && warmMet ? "every goal met" : "a goal was MISSED");
  return firstMet && warmMet ? 0 : 2;
}
