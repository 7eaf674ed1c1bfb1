#pragma once
// One local tool server: an allow-listed program started as a child process and spoken
// to over its standard input and output (JSON-RPC, one object per line). The child gets the
// user's own HOME, PATH, USER, LOGNAME, SHELL, TERM and locale, plus the variables its
// allow-list entry names, and runs in the user's home folder or the one the entry names.
// Writes go through a queue of their own, so a child that stops reading never blocks a
// caller; every request has a time-out; when the child's output ends, every waiting call
// fails at once. Shutdown is SIGTERM, then SIGKILL after a grace period, and the child is
// always reaped.
// Thread-safe.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OrvelAI/MCPProtocol.h"
#include "OrvelPlatform/ChildProcess.h"

namespace orvel {

struct MCPToolSpec {
  std::string name;
  std::string description;      // empty when the server gave none
  std::string inputSchemaJSON;  // {"type":"object"} when the server gave none
  bool operator==(const MCPToolSpec&) const = default;
};

class MCPError : public std::runtime_error {
 public:
  enum class Kind { launchFailed, serverError, timedOut, notRunning, outputTooLong };
  MCPError(Kind kind, const std::string& text);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class MCPServerConnection {
 public:
  virtual ~MCPServerConnection() = default;
  virtual const std::string& serverID() const = 0;
  // Blocking; the JSON text of the tool's result. Throws MCPError.
  virtual std::string callTool(const std::string& name, const std::string& argumentsJSON) = 0;
};

class ProcessMCPServerConnection : public MCPServerConnection {
 public:
  struct Limits {
    std::chrono::milliseconds requestTimeout{30000};
    std::chrono::milliseconds terminateGrace{2000};
    std::size_t maxLineBytes = LineFramer::defaultMaxLineBytes;
  };

  explicit ProcessMCPServerConnection(MCPServerManifest manifest, Limits limits);
  explicit ProcessMCPServerConnection(MCPServerManifest manifest) : ProcessMCPServerConnection(std::move(manifest), Limits{}) {}
  ~ProcessMCPServerConnection() override;

  const std::string& serverID() const override { return manifest_.id; }
  // Launches the server, performs the handshake and lists its tools; an empty list when
  // already started. Throws MCPError.
  std::vector<MCPToolSpec> start();
  std::string callTool(const std::string& name, const std::string& argumentsJSON) override;
  // Fails every waiting call with notRunning and stops the child. Callers at the same time
  // all return once it is stopped.
  void shutdown();
  // The process ends: stops every tool server it runs, all at once, and refuses to start
  // another from now on. For the application's last moments only.
  static void shutdownAllForExit();

  std::optional<int> processID() const;
  static std::vector<MCPToolSpec> parseTools(const std::optional<std::string>& resultJSON);

 private:
  struct Pending {
    std::optional<JSONRPC::Response> response;
    std::optional<MCPError> error;
  };
  struct QueuedLine {
    std::int64_t id = 0;  // 0 for a notification
    std::string bytes;
  };

  JSONRPC::Response request(const std::string& method, const nlohmann::json& params);
  void notify(const std::string& method, const nlohmann::json& params);
  void readLoop();
  void writeLoop();
  void failAllLocked(const MCPError& error);

  const MCPServerManifest manifest_;
  const Limits limits_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::int64_t, std::shared_ptr<Pending>> pending_;
  std::deque<QueuedLine> writeQueue_;
  std::int64_t nextID_ = 0;
  bool started_ = false;
  bool running_ = false;  // launched, output open and not shut down
  bool stopping_ = false;
  std::unique_ptr<ChildProcess> child_;
  int stopPipe_[2] = {-1, -1};  // written once to wake the reader and writer for good
  std::thread reader_;
  std::thread writer_;
};

}  // namespace orvel
