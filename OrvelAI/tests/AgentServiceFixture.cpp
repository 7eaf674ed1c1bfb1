/*
 * Runs a scripted HTTP service as a child process, so that client code can be tested over a real
 * loopback connection. The constructor writes the routes to a scratch directory, spawns the child
 * and blocks until it prints its port. From then on the two sides share files in that directory:
 * setRoutes replaces the script, and requests() parses the log. The reply helpers build the JSON
 * for the script, while TokenSource, makeClient and drain cover the client's side of a test.
 */
#include "AgentServiceFixture.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace orvel::testing {

namespace {

std::filesystem::path makeScratchDir(const char* stem) {
  // mkdtemp overwrites the six X's in place, so the same string holds the real directory name when
  // it is returned.
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

AgentServiceFixture::AgentServiceFixture(std::initializer_list<nlohmann::json> routes) {
  dir_ = makeScratchDir("agent-fixture");
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before the child starts. Going through a vector makes the routes a JSON array whatever their
  // number.
  std::ofstream(dir_ / "script.json") << nlohmann::json{{"routes", nlohmann::json(std::vector<nlohmann::json>(routes))}}.dump();

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // argv needs writable char pointers, so each argument is a named string that lives until
  // posix_spawn has returned.
  std::string python = ORVEL_PYTHON3, fixture = ORVEL_AGENT_FIXTURE;
  std::string scriptPath = (dir_ / "script.json").string(), logPath = (dir_ / "log.jsonl").string();
  std::string scriptFlag = "--script", logFlag = "--log";
  char* argv[] = {python.data(), fixture.data(), scriptFlag.data(), scriptPath.data(), logFlag.data(),
                  logPath.data(), nullptr};
  const int rc = posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its own write end. While it is open, a child that dies early would not
  // cause an end of file, and the loop below would wait forever.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start the agent-service fixture");
  }
  std::string line;
  pollfd fd{out[0], POLLIN, 0};
  // However long it takes to start: if it ends instead, the pipe closes.
  while (line.find('\n') == std::string::npos && poll(&fd, 1, -1) > 0) {
    // The port may arrive in pieces: "87" followed by "87\n" is joined to "8787\n". End of file
    // and a read error both leave the loop.
    char buffer[64];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // atoi stops at the line feed and gives 0 for an empty line, so a child that ended without
  // printing is caught by the next check.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the agent-service fixture did not report its port");
}

AgentServiceFixture::~AgentServiceFixture() {
  // The guard matters because kill(-1, ...) would signal every process the user may signal.
  // waitpid reaps the child and makes sure it has gone before its directory is removed.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void AgentServiceFixture::setRoutes(const std::vector<nlohmann::json>& routes) {
  // Written beside the script and renamed over it, so the service never reads half a file.
  const auto next = dir_ / "script.json.next";
  std::ofstream(next) << nlohmann::json{{"routes", routes}}.dump();
  std::filesystem::rename(next, dir_ / "script.json");
}

std::string AgentServiceFixture::baseURL(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::vector<nlohmann::json> AgentServiceFixture::requests() const {
  std::vector<nlohmann::json> result;
  // If no log exists yet, the stream fails to open and the result is empty.
  std::ifstream in(dir_ / "log.jsonl");
  std::string line;
  // A line is whole once its line feed is written; the one the service is writing now is not
  // yet a request.
  while (std::getline(in, line) && !in.eof())
    if (!line.empty()) result.push_back(nlohmann::json::parse(line));
  return result;
}

std::vector<nlohmann::json> AgentServiceFixture::requests(const std::string& method, const std::string& path) const {
  std::vector<nlohmann::json> result;
  // requests() returns a fresh vector, so moving entries out of it changes nothing shared. Log
  // order is kept.
  for (auto& request : requests())
    if (request["method"] == method && request["path"] == path) result.push_back(std::move(request));
  return result;
}

nlohmann::json route(const std::string& method, const std::string& path, nlohmann::json replies) {
  return {{"method", method}, {"path", path}, {"replies", std::move(replies)}};
}

nlohmann::json jsonReply(int status, nlohmann::json body, nlohmann::json headers) {
  return {{"status", status}, {"json", std::move(body)}, {"headers", std::move(headers)}};
}

nlohmann::json textReply(int status, const std::string& body) { return {{"status", status}, {"body", body}}; }

nlohmann::json sseReply(const std::vector<std::string>& chunks, nlohmann::json headers, int status) {
  return {{"status", status}, {"sse", chunks}, {"headers", std::move(headers)}};
}

nlohmann::json dropReply() { return {{"drop", true}}; }

ScratchLog::ScratchLog() : dir_(makeScratchDir("agent-log")), log_(std::make_unique<DiagnosticLog>(dir_ / "log.txt")) {}

// The log is destroyed by hand because members otherwise outlive the destructor body, and its
// directory is removed there.
ScratchLog::~ScratchLog() {
  log_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> ScratchLog::lines() {
  log_->flush();
  std::vector<std::string> result;
  std::ifstream in(log_->filePath());
  std::string line;
  while (std::getline(in, line)) result.push_back(line);
  return result;
}

AIClient::TokenProvider TokenSource::provider() const {
  // The lambda shares the counter rather than pointing at this TokenSource, so it may outlive it
  // and still sees later increments.
  return [generation = generation] { return "token-" + std::to_string(generation->load()); };
}

AIClient::Reauthenticate TokenSource::reauthenticate() const {
  return [generation = generation, count = reauthentications] {
    ++*count;
    ++*generation;
  };
}

AIClient makeClient(const AgentServiceFixture& fixture, const TokenSource& tokens, DiagnosticLog* log,
                    AICapabilityCompatibilityPolicy policy) {
  return AIClient(fixture.baseURL(), tokens.provider(), tokens.reauthenticate(), {}, {}, nullptr, policy, log);
}

std::vector<AIStreamEvent> drain(Stream<AIStreamEvent>& stream, std::exception_ptr& error) {
  std::vector<AIStreamEvent> events;
  // Reset first, so a null `error` afterwards means a normal end. Events received before a failure
  // are still returned.
  error = nullptr;
  try {
    while (auto event = stream.next()) events.push_back(std::move(*event));
  } catch (...) {
    error = std::current_exception();
  }
  return events;
}

}  // namespace orvel::testing
