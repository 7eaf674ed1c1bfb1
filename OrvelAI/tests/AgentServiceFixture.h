#pragma once
// Starts agent_service_fixture.py on a free loopback port with a script, and reads the
// requests it logged. Also the helpers that build the script's routes and replies.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelAI/AIClient.h"
#include "OrvelCore/DiagnosticLog.h"

namespace orvel::testing {

class AgentServiceFixture {
 public:
  // `routes` as agent_service_fixture.py documents them.
  AgentServiceFixture(std::initializer_list<nlohmann::json> routes);
  ~AgentServiceFixture();
  AgentServiceFixture(const AgentServiceFixture&) = delete;
  AgentServiceFixture& operator=(const AgentServiceFixture&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>/" followed by `path`.
  std::string baseURL(const std::string& path = "") const;

  // Replaces the script while the service runs: the next request is answered by `routes`,
  // their replies counted from the first; a reply already being sent goes on as it was.
  void setRoutes(const std::vector<nlohmann::json>& routes);

  std::vector<nlohmann::json> requests() const;
  std::vector<nlohmann::json> requests(const std::string& method, const std::string& path) const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

nlohmann::json route(const std::string& method, const std::string& path, nlohmann::json replies);
nlohmann::json jsonReply(int status, nlohmann::json body, nlohmann::json headers = nlohmann::json::object());
nlohmann::json textReply(int status, const std::string& body);
nlohmann::json sseReply(const std::vector<std::string>& chunks, nlohmann::json headers = nlohmann::json::object(),
                        int status = 200);
nlohmann::json dropReply();

// A diagnostics log over a file of its own, and its lines.
class ScratchLog {
 public:
  ScratchLog();
  ~ScratchLog();
  DiagnosticLog& log() { return *log_; }
  std::vector<std::string> lines();

 private:
  std::filesystem::path dir_;
  std::unique_ptr<DiagnosticLog> log_;
};

// Counts the tokens it hands out: "token-1" until reauthenticate() is called, then "token-2" ...
struct TokenSource {
  std::shared_ptr<std::atomic<int>> generation = std::make_shared<std::atomic<int>>(1);
  std::shared_ptr<std::atomic<int>> reauthentications = std::make_shared<std::atomic<int>>(0);
  AIClient::TokenProvider provider() const;
  AIClient::Reauthenticate reauthenticate() const;
};

AIClient makeClient(const AgentServiceFixture& fixture, const TokenSource& tokens, DiagnosticLog* log = nullptr,
                    AICapabilityCompatibilityPolicy policy = AICapabilityCompatibilityPolicy::allowServerDeclaredLegacy);

// Reads the stream to its end; the error, if it failed, is kept in `error`.
std::vector<AIStreamEvent> drain(Stream<AIStreamEvent>& stream, std::exception_ptr& error);

}  // namespace orvel::testing
