/*
 * Runs the assistant's tool calls against the connected servers. connect fills a map from server
 * id to connection and tool list, toolSpecs renders that map as prefixed names, and execute splits
 * such a name again, builds the arguments, asks the gate and calls the server. The mutex guards
 * the map and the counter, but it is released before a launch, an approval prompt, a tool call or
 * a shutdown, since these can block. execute therefore compares the generation text from its start
 * with the current one after the prompt and after the call, and denies when they differ.
 */
#include "OrvelAI/MCPToolExecutor.h"

#include <algorithm>

#include "OrvelAI/CapabilityRules.h"
#include "OrvelCore/DiagnosticLog.h"

namespace orvel {

using json = nlohmann::json;

namespace {

// When start throws, the only shared pointer goes out of scope here, so the failed connection is
// destroyed before the caller sees the error.
std::pair<std::shared_ptr<MCPServerConnection>, std::vector<MCPToolSpec>> launchProcess(
    const MCPServerManifest& manifest) {
  auto connection = std::make_shared<ProcessMCPServerConnection>(manifest);
  auto tools = connection->start();
  return {connection, tools};
}

// Only a plain "type": "string" counts. A list such as ["string","null"] answers false, and so
// does a schema that did not parse, because a discarded value is not an object.
bool declaresString(const json& schema, const std::string& property) {
  if (!schema.is_object()) return false;
  auto properties = schema.find("properties");
  if (properties == schema.end() || !properties->is_object()) return false;
  auto declared = properties->find(property);
  if (declared == properties->end() || !declared->is_object()) return false;
  auto type = declared->find("type");
  return type != declared->end() && type->is_string() && *type == "string";
}

std::string detail(const std::string& server, const std::string& tool) { return "server=" + server + " tool=" + tool; }

}  // namespace

MCPToolExecutor::MCPToolExecutor(std::vector<ConnectedServer> servers, std::shared_ptr<MCPApprovalGate> gate,
                                 Launcher launcher)
    : gate_(std::move(gate)), launcher_(launcher ? std::move(launcher) : Launcher(launchProcess)) {
  for (auto& server : servers) {
    // The id is read first, because the move below leaves server.connection null. If an id
    // repeats, the later entry stays.
    auto id = server.connection->serverID();
    servers_[id] = std::move(server);
  }
}

void MCPToolExecutor::connect(const std::vector<MCPServerManifest>& manifests, const std::set<std::string>& enabled) {
  for (const auto& manifest : manifests) {
    {
      // The lock covers just this test, so other calls are not held up while a server starts.
      std::lock_guard lock(mutex_);
      if (!enabled.contains(manifest.id) || servers_.contains(manifest.id)) continue;
    }
    try {
      auto [connection, tools] = launcher_(manifest);
      std::lock_guard lock(mutex_);
      // Another connect may have added the same id while the launcher ran unlocked. The entry
      // already in the map stays, and the generation does not move.
      if (servers_.contains(manifest.id)) continue;
      servers_[manifest.id] = ConnectedServer{connection, tools};
      // The counter changes under the same lock as the map. It marks even a server without tools,
      // which adds no entry to the generation text.
      ++generation_;
    } catch (const std::exception& error) {
      DiagnosticLog::shared().event("mcp server not started", "server=" + manifest.id + " error=" + error.what());
    }
  }
}

void MCPToolExecutor::disconnectAll() {
  std::map<std::string, ConnectedServer> dropped;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the map under the lock, so the shutdowns below can wait out their grace
    // periods without it. A call in flight fails when its process stops, and execute then sees the
    // new generation and answers denied.
    dropped.swap(servers_);
    if (!dropped.empty()) ++generation_;
  }
  for (auto& [id, server] : dropped)
    if (auto process = std::dynamic_pointer_cast<ProcessMCPServerConnection>(server.connection)) process->shutdown();
}

std::vector<AIToolSpec> MCPToolExecutor::toolSpecs() const {
  std::lock_guard lock(mutex_);
  std::vector<AIToolSpec> specs;
  for (const auto& [id, server] : servers_)
    for (const auto& tool : server.tools) {
      const std::string name = "mcp:" + id + ":" + tool.name;
      // Left out rather than offered: the turn's advertisement would refuse it whole.
      if (!capability::isValidDynamicName(name) || !capability::isValidObjectSchema(tool.inputSchemaJSON)) {
        DiagnosticLog::shared().event("mcp tool left out", detail(id, tool.name));
        continue;
      }
      specs.push_back({name, tool.description, tool.inputSchemaJSON});
    }
  return specs;
}

// The caller holds mutex_. Sorting makes the text independent of the order in which a server lists
// its tools: server db with tools query and list gives "mcp:1:db:list,db:query" after one connect.
std::string MCPToolExecutor::generationLocked() const {
  std::vector<std::string> entries;
  for (const auto& [id, server] : servers_)
    for (const auto& tool : server.tools) entries.push_back(server.connection->serverID() + ":" + tool.name);
  std::sort(entries.begin(), entries.end());
  std::string text = "mcp:" + std::to_string(generation_) + ":";
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? "," : "") + entries[i];
  return text;
}

std::string MCPToolExecutor::capabilityGeneration() const {
  std::lock_guard lock(mutex_);
  return generationLocked();
}

// Splits at the first colon after the prefix, so a tool name may hold colons itself: "mcp:db:a:b"
// gives "db" and "a:b". "mcp::x" and "mcp:db:" give nothing, because one part is empty.
std::optional<std::pair<std::string, std::string>> MCPToolExecutor::parseToolName(const std::string& name) {
  if (!name.starts_with("mcp:")) return std::nullopt;
  const std::string rest = name.substr(4);
  auto colon = rest.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) return std::nullopt;
  return std::make_pair(rest.substr(0, colon), rest.substr(colon + 1));
}

std::string MCPToolExecutor::argumentsJSON(const AIToolCall::Arguments& args, const std::string& inputSchemaJSON) {
  const auto schema = json::parse(inputSchemaJSON, nullptr, false);
  json object = json::object();
  for (const auto& [key, text] : args) {
    if (declaresString(schema, key)) {
      object[key] = text;
      continue;
    }
    // For a property not declared a string, the text 10 becomes the number 10, while abc is not
    // JSON and stays text.
    auto parsed = json::parse(text, nullptr, false);
    object[key] = parsed.is_discarded() ? json(text) : parsed;
  }
  try {
    return object.dump();
  } catch (const json::exception&) {
    return "{}";
  }
}

ToolOutcome MCPToolExecutor::execute(const AIToolCall& call) { return execute(call, AIExecutionLease::alwaysValid()); }

ToolOutcome MCPToolExecutor::execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) {
  if (!lease || !lease->isValid()) return ToolOutcome::denied();
  // Taken before the server lookup, so that a change at any later point shows up in changed.
  const std::string generation = capabilityGeneration();
  auto parsed = parseToolName(call.name);
  if (!parsed) return ToolOutcome::failed("Not an MCP tool: '" + call.name + "'");
  const auto& [serverID, toolName] = *parsed;
  std::shared_ptr<MCPServerConnection> connection;
  std::string schema = R"({"type":"object"})";
  {
    std::lock_guard lock(mutex_);
    auto server = servers_.find(serverID);
    if (server == servers_.end()) return ToolOutcome::failed("No enabled MCP server '" + serverID + "'");
    // The copied pointer keeps the connection alive if disconnectAll drops it from the map during
    // the call.
    connection = server->second.connection;
    for (const auto& tool : server->second.tools)
      if (tool.name == toolName) schema = tool.inputSchemaJSON;
  }
  const std::string arguments = argumentsJSON(call.args, schema);
  const bool forcePrompt = call.approval == std::optional<std::string>("always");
  if (forcePrompt && !gate_) return ToolOutcome::denied();
  auto& log = DiagnosticLog::shared();
  log.event("mcp awaiting approval", detail(serverID, toolName));
  if (gate_ && !gate_->approveMCP(serverID, toolName, arguments, forcePrompt)) return ToolOutcome::denied();
  log.event("mcp approval granted", detail(serverID, toolName));
  auto changed = [&] {
    std::lock_guard lock(mutex_);
    return generationLocked() != generation || !servers_.contains(serverID);
  };
  // The prompt can stay open for long, so an approval counts only while the lease and the set of
  // servers are still those it was asked for.
  if (!lease->isValid() || changed()) return ToolOutcome::denied();
  log.event("mcp callTool begin", detail(serverID, toolName));
  std::string result;
  try {
    result = connection->callTool(toolName, arguments);
  } catch (const std::exception& error) {
    // A failure that comes with a lost lease or a changed set of servers is reported as denied,
    // not as a server error.
    if (!lease->isValid() || changed()) return ToolOutcome::denied();
    return ToolOutcome::failed(error.what());
  }
  log.event("mcp callTool end", detail(serverID, toolName));
  if (!lease->isValid() || changed()) return ToolOutcome::denied();
  // The server's JSON goes in as one string, not as nested JSON. The replace handler substitutes
  // invalid UTF-8, on which a default dump would throw.
  return ToolOutcome::ok(json{{"result", result}}.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace orvel
