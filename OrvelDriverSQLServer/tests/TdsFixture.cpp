#include "TdsFixture.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace orvel::testing {

TdsFixture::TdsFixture(nlohmann::json script) {
  if (!script.contains("password")) script["password"] = "pw";
  std::string pattern = (std::filesystem::temp_directory_path() / "tds-fixture-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  std::ofstream(dir_ / "script.json") << script.dump();

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string python = ORVEL_PYTHON3, fixture = ORVEL_TDS_FIXTURE;
  std::string scriptPath = (dir_ / "script.json").string(), logPath = (dir_ / "log.jsonl").string();
  std::string scriptFlag = "--script", logFlag = "--log";
  char* argv[] = {python.data(), fixture.data(), scriptFlag.data(), scriptPath.data(), logFlag.data(),
                  logPath.data(), nullptr};
  int rc = posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start the TDS fixture");
  }

  // The first line of its output is the port.
  std::string line;
  pollfd fd{out[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&fd, 1, 20000) > 0) {
    char buffer[64];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the TDS fixture did not report its port");
}

TdsFixture::~TdsFixture() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

ConnectionConfig TdsFixture::config() const {
  ConnectionConfig config;
  config.driver = DriverID::sqlserver;
  config.name = "fixture";
  config.host = "127.0.0.1";
  config.port = port_;
  config.username = "bob";
  config.password = "pw";
  config.tlsMode = TLSMode::prefer;
  return config;
}

std::vector<nlohmann::json> TdsFixture::events(const std::string& kind) const {
  std::vector<nlohmann::json> result;
  std::ifstream in(dir_ / "log.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    auto event = nlohmann::json::parse(line);
    if (event["event"] == kind) result.push_back(event);
  }
  return result;
}

std::vector<std::string> TdsFixture::batches() const {
  std::vector<std::string> result;
  for (const auto& event : events("batch")) result.push_back(event["sql"].get<std::string>());
  return result;
}

nlohmann::json resultSet(nlohmann::json columns, nlohmann::json rows) {
  return {{"columns", std::move(columns)}, {"rows", std::move(rows)}};
}

}  // namespace orvel::testing
