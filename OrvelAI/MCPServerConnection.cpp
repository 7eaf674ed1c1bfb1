/*
 * Runs a tool server as a child process and lets several threads call it at once. Starting it
 * spawns the child and two threads, then performs the protocol's handshake over them. A request
 * registers a waiting slot under its id, queues a line and sleeps; the writer thread sends the
 * queue in order, and the reader thread matches answers to slots by id. One mutex and one
 * condition variable guard the slots, the queue and the state flags. Shutdown fails the waiting
 * requests, wakes and joins both threads, and only then stops the child. A process-wide registry
 * lets the application stop every connection when it quits.
 */
#include "OrvelAI/MCPServerConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <system_error>

extern char** environ;

namespace orvel {

using json = nlohmann::json;

namespace {

// Supplies the text when an error is built without one; kinds that reach the default rely on the
// thrower's own text.
const char* describe(MCPError::Kind kind) {
  switch (kind) {
    case MCPError::Kind::timedOut: return "The tool server did not answer in time";
    case MCPError::Kind::notRunning: return "The tool server is not running";
    case MCPError::Kind::outputTooLong: return "The tool server sent a line longer than 8 MiB";
    default: return "";
  }
}

std::string dumpJSON(const json& value) {
  try {
    return value.dump();
  } catch (const json::exception&) {
    return "{}";
  }
}

// The user's home folder: $HOME when it is an absolute path, else the account's own.
std::string userHome() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // getpwuid_r also returns 0 when the account has no entry, hence the test of `found`. Its
  // strings lie in the local buffer and are copied into the returned string.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir && *found->pw_dir)
    return found->pw_dir;
  return "/";
}

// What a server gets of the user's environment, as the protocol's reference clients hand it
// on: who and where the user is, the search path, the shell, the terminal type and the
// locale. Nothing else of the application's environment (tokens, proxies, library paths)
// passes on unless the entry names it for its server; the entry's own variables win.
std::vector<std::string> serverEnvironment(const MCPServerManifest& manifest, const std::string& home) {
  // Later assignments replace earlier ones, so the order of the steps below is the order of
  // precedence. An entry that sets PATH thus replaces the user's.
  std::map<std::string, std::string> variables;
  variables["HOME"] = home;
  const char* path = std::getenv("PATH");
  variables["PATH"] = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (const char* name : {"USER", "LOGNAME", "SHELL", "TERM", "LANG"})
    if (const char* value = std::getenv(name)) variables[name] = value;
  for (char** entry = environ; entry && *entry; ++entry)
    if (std::strncmp(*entry, "LC_", 3) == 0)
      if (const char* equals = std::strchr(*entry, '=')) variables[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
  for (const auto& [name, value] : manifest.environment) variables[name] = value;
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  return environment;
}

// Every connection of the process, so that all their children can be stopped when it ends.
// A connection is in it from its construction to the start of its destruction.
struct Registry {
  std::mutex mutex;
  std::set<ProcessMCPServerConnection*> connections;
  // Atomic because start() reads it while holding only its connection's lock, not the registry's.
  std::atomic<bool> closed{false};
};

Registry& registry() {
  static auto* shared = new Registry;  // outlives every connection, even at exit
  return *shared;
}

}  // namespace

MCPError::MCPError(Kind kind, const std::string& text)
    : std::runtime_error(text.empty() ? describe(kind) : text), kind_(kind) {}

ProcessMCPServerConnection::ProcessMCPServerConnection(MCPServerManifest manifest, Limits limits)
    : manifest_(std::move(manifest)), limits_(limits) {
  std::lock_guard lock(registry().mutex);
  registry().connections.insert(this);
}

ProcessMCPServerConnection::~ProcessMCPServerConnection() {
  {
    std::lock_guard lock(registry().mutex);
    // Removed before anything is torn down, so the stop of all servers either finds a whole
    // connection or none.
    registry().connections.erase(this);
  }
  shutdown();
}

void ProcessMCPServerConnection::shutdownAllForExit() {
  auto& all = registry();
  // Set before the lock is taken and not cleared again: a start from now on refuses to launch, and
  // one already under way sees it in its second check.
  all.closed = true;
  // Held throughout: a connection being destroyed meanwhile waits here, intact.
  std::lock_guard lock(all.mutex);
  std::vector<std::thread> stopping;
  // One thread for each connection lets the grace periods run side by side instead of adding up.
  // shutdown() does not take the registry's lock, so holding it here cannot block these threads.
  for (auto* connection : all.connections) stopping.emplace_back([connection] { connection->shutdown(); });
  for (auto& thread : stopping) thread.join();
}

std::optional<int> ProcessMCPServerConnection::processID() const {
  std::lock_guard lock(mutex_);
  // Without a child there is no ID; a child that has exited but is not yet released still reports
  // its own.
  if (!child_) return std::nullopt;
  return child_->pid();
}

std::vector<MCPToolSpec> ProcessMCPServerConnection::start() {
  {
    std::lock_guard lock(mutex_);
    // A repeated start gives an empty list, not the tools found by the first one.
    if (started_) return {};
    started_ = true;
    if (!std::filesystem::path(manifest_.command).is_absolute())
      throw MCPError(MCPError::Kind::launchFailed, "The tool server command must be an absolute path");
    try {
      // In the user's home folder unless the entry names one of its own.
      const std::string home = userHome();
      const std::string folder = manifest_.workingDirectory.empty() ? home : manifest_.workingDirectory;
      std::error_code missing;
      if (!std::filesystem::is_directory(folder, missing))
        throw std::runtime_error("The tool server's folder " + folder + " does not exist");
      if (registry().closed) throw std::runtime_error("DizuvAD is quitting");
      child_ = ChildProcess::spawn(manifest_.command, manifest_.args, serverEnvironment(manifest_, home), folder);
      // Both loops poll the read end, so that shutdown can wake them from a wait without a time
      // limit. O_CLOEXEC keeps the pipe out of programs that are executed later.
      if (pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
      // Checked again once the child runs: the stop of every server may have passed this
      // connection while it had none.
      if (registry().closed) {
        child_->stop(limits_.terminateGrace);
        throw std::runtime_error("DizuvAD is quitting");
      }
    } catch (const std::exception& error) {
      // Back to the unstarted state, so that a failed launch can be tried again.
      started_ = false;
      child_.reset();
      for (int& fd : stopPipe_)
        if (fd >= 0) close(fd), fd = -1;
      throw MCPError(MCPError::Kind::launchFailed, error.what());
    }
    running_ = true;
    // The threads use child_ and the pipe without the lock. That holds because both are set before
    // the threads begin and released only after they are joined.
    reader_ = std::thread([this] { readLoop(); });
    writer_ = std::thread([this] { writeLoop(); });
  }
  // Sent after the lock's scope has ended, because request() takes the same mutex. It returns once
  // the server has answered, so the notification and the tool query come after the handshake's
  // first step.
  request("initialize", {{"protocolVersion", "2024-11-05"},
                         {"capabilities", json::object()},
                         {"clientInfo", {{"name", "DizuvAD"}, {"version", "1.0"}}}});
  notify("notifications/initialized", json::object());
  return parseTools(request("tools/list", json::object()).result);
}

// Unusable input gives an empty list, not an error. One element that is no object rejects the
// whole list, while an object without a string name is merely skipped: [{"name":"a"},{}] gives
// "a", [{"name":"a"},5] gives nothing.
std::vector<MCPToolSpec> ProcessMCPServerConnection::parseTools(const std::optional<std::string>& resultJSON) {
  if (!resultJSON) return {};
  auto parsed = json::parse(*resultJSON, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return {};
  auto tools = parsed.find("tools");
  if (tools == parsed.end() || !tools->is_array()) return {};
  for (const auto& tool : *tools)
    if (!tool.is_object()) return {};
  std::vector<MCPToolSpec> specs;
  for (const auto& tool : *tools) {
    auto name = tool.find("name");
    if (name == tool.end() || !name->is_string()) continue;
    // The schema starts as one that accepts any object and is replaced only by an object or array
    // from the server.
    MCPToolSpec spec{name->get<std::string>(), "", R"({"type":"object"})"};
    if (auto description = tool.find("description"); description != tool.end() && description->is_string())
      spec.description = description->get<std::string>();
    if (auto schema = tool.find("inputSchema"); schema != tool.end() && (schema->is_object() || schema->is_array()))
      spec.inputSchemaJSON = dumpJSON(*schema);
    specs.push_back(std::move(spec));
  }
  return specs;
}

std::string ProcessMCPServerConnection::callTool(const std::string& name, const std::string& argumentsJSON) {
  {
    std::lock_guard lock(mutex_);
    // The child is asked as well, since running_ stays true until the reader notices that the
    // output has ended.
    if (!running_ || !child_ || !child_->isRunning()) throw MCPError(MCPError::Kind::notRunning, "");
  }
  auto arguments = json::parse(argumentsJSON, nullptr, false);
  // Arguments that cannot be parsed or are no object, such as "[1]", are sent as an empty object.
  if (arguments.is_discarded() || !arguments.is_object()) arguments = json::object();
  auto response = request("tools/call", {{"name", name}, {"arguments", arguments}});
  if (response.error) throw MCPError(MCPError::Kind::serverError, *response.error);
  return response.result.value_or("{}");
}

JSONRPC::Response ProcessMCPServerConnection::request(const std::string& method, const json& params) {
  std::unique_lock lock(mutex_);
  if (!running_) throw MCPError(MCPError::Kind::notRunning, "");
  const std::int64_t id = ++nextID_;
  // Shared ownership keeps the slot usable here after its map entry is erased. The lock is held
  // from registering to the wait, so an answer cannot arrive unseen in between.
  auto waiting = std::make_shared<Pending>();
  pending_[id] = waiting;
  writeQueue_.push_back({id, JSONRPC::encodeRequest(id, method, params) + "\n"});
  changed_.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + limits_.requestTimeout;
  changed_.wait_until(lock, deadline, [&] { return waiting->response || waiting->error; });
  // From here a late answer finds no slot, and the reader drops it.
  pending_.erase(id);
  if (waiting->response) return *waiting->response;
  if (waiting->error) throw *waiting->error;
  // Timed out: a line not yet begun is taken back; one being written is finished.
  for (auto it = writeQueue_.begin(); it != writeQueue_.end(); ++it)
    if (it->id == id && it != writeQueue_.begin()) {
      // The first line is spared because the writer may be sending it and will pop the front
      // afterwards; erasing it here would make that pop discard the next request.
      writeQueue_.erase(it);
      break;
    }
  throw MCPError(MCPError::Kind::timedOut, "");
}

void ProcessMCPServerConnection::notify(const std::string& method, const json& params) {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  // Queued under id 0, as no caller waits for the outcome. Sharing the queue with requests keeps
  // the sending order.
  writeQueue_.push_back({0, JSONRPC::encodeNotification(method, params) + "\n"});
  changed_.notify_all();
}

// The caller must hold mutex_. Slots already settled keep their outcome, and none is erased here,
// because each waiting request removes its own.
void ProcessMCPServerConnection::failAllLocked(const MCPError& error) {
  for (auto& [id, waiting] : pending_)
    if (!waiting->response && !waiting->error) waiting->error = error;
  changed_.notify_all();
}

void ProcessMCPServerConnection::readLoop() {
  LineFramer framer(limits_.maxLineBytes);
  const int output = child_->outputFD();
  char buffer[65536];
  while (true) {
    pollfd fds[2] = {{output, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Looked at before the output, so a child that keeps writing cannot delay the stop. Nothing
    // needs failing here: shutdown() has done so before it writes to the pipe.
    if (fds[1].revents) return;
    ssize_t count = read(output, buffer, sizeof buffer);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (count <= 0) break;  // the child's output ended
    auto lines = framer.feed(std::string_view(buffer, static_cast<std::size_t>(count)));
    std::lock_guard lock(mutex_);
    for (const auto& line : lines) {
      auto response = JSONRPC::decodeResponse(line);
      // Lines that are no JSON object or carry no usable id, such as notifications, settle no
      // request.
      if (!response || !response->id) continue;
      auto waiting = pending_.find(*response->id);
      // The first outcome stands: a second answer to the same id, or one that comes after a
      // timeout, is ignored.
      if (waiting == pending_.end() || waiting->second->response || waiting->second->error) continue;
      waiting->second->response = std::move(*response);
    }
    changed_.notify_all();
    // Handled after the loop above, so answers completed before the overlong line still reach
    // their callers.
    if (framer.overflowed()) {
      running_ = false;
      failAllLocked(MCPError(MCPError::Kind::outputTooLong, ""));
      return;
    }
  }
  std::lock_guard lock(mutex_);
  // Reached when the output ends or polling or reading fails. Clearing running_ under the lock
  // makes later requests fail at once instead of waiting for their timeout.
  running_ = false;
  failAllLocked(MCPError(MCPError::Kind::notRunning, ""));
}

void ProcessMCPServerConnection::writeLoop() {
  const int input = child_->inputFD();
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || !writeQueue_.empty(); });
    if (stopping_) return;
    // A copy: the line stays first in the queue (never taken back) until it is written.
    const QueuedLine line = writeQueue_.front();
    std::size_t offset = 0;
    bool broken = false;
    // The line is written whole before the next begins; the lock is free while waiting.
    while (offset < line.bytes.size()) {
      const std::string bytes = line.bytes.substr(offset);
      lock.unlock();
      // No value means that the input is broken, 0 that it has no room yet. For a line of 10
      // bytes, results of 4, 0 and 6 move the offset to 4, leave it there, then finish at 10.
      auto written = child_->writeSome(bytes.data(), bytes.size());
      if (written && *written == 0) {
        pollfd fds[2] = {{input, POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
        poll(fds, 2, -1);
      }
      lock.lock();
      // Checked after each relock, since shutdown may have begun during the write or the poll.
      if (stopping_) return;
      if (!written) {
        broken = true;
        break;
      }
      offset += *written;
    }
    const std::int64_t id = line.id;
    // Still the line copied above: other code only appends to the queue or erases behind its first
    // element.
    writeQueue_.pop_front();
    if (broken)
      if (auto waiting = pending_.find(id); waiting != pending_.end()) {
        waiting->second->error = MCPError(MCPError::Kind::notRunning, "The tool server's input is closed");
        changed_.notify_all();
      }
  }
}

void ProcessMCPServerConnection::shutdown() {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    // A second caller returns only once the first has released the child, so both may count on it
    // being gone.
    changed_.wait(lock, [this] { return !child_; });
    return;
  }
  if (!child_) return;
  // Set before failAllLocked, whose notification also wakes a writer waiting for lines; it then
  // finds the flag and leaves.
  stopping_ = true;
  running_ = false;
  failAllLocked(MCPError(MCPError::Kind::notRunning, ""));
  if (stopPipe_[1] >= 0) {
    const char byte = 1;
    // Neither loop reads the byte, so the pipe stays readable and this one write wakes both.
    [[maybe_unused]] auto ignored = write(stopPipe_[1], &byte, 1);
  }
  // The threads need the mutex to finish, so joining them with it held would deadlock.
  lock.unlock();
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
  child_->stop(limits_.terminateGrace);
  lock.lock();
  // Done under the lock, as processID() and callTool() look at child_; the notification below then
  // releases callers waiting for it to be gone.
  child_.reset();
  for (int& fd : stopPipe_)
    if (fd >= 0) close(fd), fd = -1;
  started_ = false;
  changed_.notify_all();
}

}  // namespace orvel
