#pragma once
// The tools of the connected local tool servers, offered as "mcp:<server>:<tool>". Every
// call asks the panel's approval gate first, then goes to the server's connection. A tool
// whose name or schema cannot be advertised is left out with a diagnostics line, so one
// bad tool never spoils a turn. Arguments keep their JSON types: a text the tool's schema
// declares a string stays a string, other texts are read as JSON where they parse.
// Thread-safe.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "OrvelAI/AIToolExecutor.h"
#include "OrvelAI/MCPServerConnection.h"

namespace orvel {

class MCPApprovalGate {
 public:
  virtual ~MCPApprovalGate() = default;
  // Blocking; true lets the call run. `forcePrompt` asks the user even for a trusted server.
  virtual bool approveMCP(const std::string& serverID, const std::string& toolName, const std::string& argumentsJSON,
                          bool forcePrompt) = 0;
};

class MCPToolExecutor : public AIToolExecutor {
 public:
  struct ConnectedServer {
    std::shared_ptr<MCPServerConnection> connection;
    std::vector<MCPToolSpec> tools;
  };
  // Starts one server; throws MCPError. The default starts a ProcessMCPServerConnection.
  using Launcher = std::function<std::pair<std::shared_ptr<MCPServerConnection>, std::vector<MCPToolSpec>>(
      const MCPServerManifest&)>;

  MCPToolExecutor(std::vector<ConnectedServer> servers, std::shared_ptr<MCPApprovalGate> gate,
                  Launcher launcher = nullptr);

  // Starts the enabled servers not yet connected, one after the other; one that fails to
  // start is left out.
  void connect(const std::vector<MCPServerManifest>& manifests, const std::set<std::string>& enabled);
  void disconnectAll();

  ToolOutcome execute(const AIToolCall& call) override;
  ToolOutcome execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) override;
  std::vector<AIToolSpec> toolSpecs() const override;
  std::string capabilityGeneration() const override;

  // "mcp:<server>:<tool>" into its two parts.
  static std::optional<std::pair<std::string, std::string>> parseToolName(const std::string& name);
  // The call's texts as one JSON object, typed by the tool's input schema.
  static std::string argumentsJSON(const AIToolCall::Arguments& args, const std::string& inputSchemaJSON);

 private:
  std::string generationLocked() const;

  mutable std::mutex mutex_;
  std::map<std::string, ConnectedServer> servers_;
  const std::shared_ptr<MCPApprovalGate> gate_;
  const Launcher launcher_;
  std::uint64_t generation_ = 0;
};

}  // namespace orvel
