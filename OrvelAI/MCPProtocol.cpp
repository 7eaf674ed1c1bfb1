/*
 * Reads lists of launchable tool servers from JSON and handles the line-based messages exchanged
 * with them. Each list entry goes through one parser that checks its fields and settles its
 * command. The strict reading stops at the first bad entry; the tolerant one turns each failure
 * into a reported problem, and the file functions build on it. On the wire side, a framer gathers
 * bytes across calls into lines, and stateless JSON-RPC functions encode outgoing messages and
 * decode one line at a time.
 */
#include "OrvelAI/MCPProtocol.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "OrvelAI/AIText.h"
#include "OrvelPlatform/AppPaths.h"

#ifndef ORVEL_AI_RESOURCE_DIR
#define ORVEL_AI_RESOURCE_DIR ""
#endif

namespace orvel {

using json = nlohmann::json;

namespace {

// A key holding null counts as missing, so both end in the same error. The result refers into
// `object`, which must outlive its use.
const json& required(const json& object, const char* key, std::size_t index) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null())
    throw MCPAllowlistError("mcp-allowlist entry " + std::to_string(index) + " lacks \"" + key + "\"");
  return *found;
}

std::string requiredString(const json& object, const char* key, std::size_t index) {
  const json& value = required(object, key, index);
  if (!value.is_string())
    throw MCPAllowlistError("mcp-allowlist entry " + std::to_string(index) + ": \"" + key + "\" is not a string");
  return value.get<std::string>();
}

std::string dumpJSON(const json& value) {
  try {
    return value.dump();
  } catch (const json::exception&) {
    // dump() throws on a string that is not valid UTF-8; the caller then gets an empty object
    // instead of an exception.
    return "{}";
  }
}

}  // namespace

std::optional<std::string> findOnSearchPath(const std::string& name) {
  // A name with a slash is a path already, and joining it to a search folder would reach outside
  // that folder's own files.
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = dirs.find(':');
    // At the last entry `colon` is npos, so substr takes all that is left. With "/a::b:/c" the
    // loop looks in /a, skips the empty entry and "b", and ends with /c.
    std::string_view dir = dirs.substr(0, colon);
    // An empty or relative entry would make the result depend on the working folder.
    if (!dir.empty() && dir.front() == '/') {
      auto candidate = std::filesystem::path(dir) / name;
      std::error_code error;
      // Both tests are needed: X_OK also succeeds on a folder that may be entered, and a regular
      // file need not be executable. The error_code overload makes an unreadable candidate count
      // as no match instead of throwing.
      if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate.string();
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

namespace {

// Why the program at an absolute path cannot be started, if it cannot: what would start
// nothing is refused as the list is read, not when the server is switched on.
std::optional<std::string> programProblem(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return "does not exist";
  // Asked before access(), because execute permission on a folder only means that it may be
  // entered.
  if (std::filesystem::is_directory(status)) return "is a folder, not a program";
  if (::access(path.c_str(), X_OK) != 0) return "is not an executable program";
  return std::nullopt;
}

// One entry, `i` its place in the list counted from 1 as the user counts; its command is
// resolved once, here: an absolute path as written, a bare name looked up on the search
// path, and a relative path with a folder in it refused.
MCPServerManifest parseEntry(const json& entry, std::size_t i) {
  if (!entry.is_object()) throw MCPAllowlistError("mcp-allowlist entry " + std::to_string(i) + " is not an object");
  MCPServerManifest server;
  server.id = requiredString(entry, "id", i);
  server.name = requiredString(entry, "name", i);
  server.description = requiredString(entry, "description", i);
  const json& launch = required(entry, "launch", i);
  if (!launch.is_object()) throw MCPAllowlistError("mcp-allowlist entry " + std::to_string(i) + ": bad \"launch\"");
  server.command = requiredString(launch, "command", i);
  if (server.command.find('/') == std::string::npos) {
    auto found = findOnSearchPath(server.command);
    if (!found)
      throw MCPAllowlistError("mcp-allowlist entry " + std::to_string(i) + ": the command \"" + server.command +
                              "\" is not on the search path");
    // The search looks in absolute folders only, so from here on the command is an absolute path
    // in every branch that does not throw. The launch of the server relies on this.
    server.command = *found;
  } else if (!std::filesystem::path(server.command).is_absolute()) {
    throw MCPAllowlistError("mcp-allowlist entry " + std::to_string(i) +
                            ": the command must be an absolute path or a bare program name");
  } else if (auto problem = programProblem(server.command)) {
    throw MCPAllowlistError("mcp-allowlist entry " + std::to_string(i) + ": the command \"" + server.command +
                            "\" " + *problem);
  }
  // The optional members treat null like an absent key and keep the manifest's default; a value of
  // the wrong type fails the whole entry.
  if (auto args = launch.find("args"); args != launch.end() && !args->is_null()) {
    if (!args->is_array()) throw MCPAllowlistError("mcp-allowlist entry " + std::to_string(i) + ": bad \"args\"");
    for (const auto& arg : *args) {
      if (!arg.is_string()) throw MCPAllowlistError("mcp-allowlist entry " + std::to_string(i) + ": bad \"args\"");
      server.args.push_back(arg.get<std::string>());
    }
  }
  // The variables the entry gives its server: names as the environment allows them
  // (no "=", no NUL), string values.
  if (auto env = launch.find("env"); env != launch.end() && !env->is_null()) {
    if (!env->is_object()) throw MCPAllowlistError("mcp-allowlist entry " + std::to_string(i) + ": bad \"env\"");
    for (const auto& [name, value] : env->items()) {
      // The length 2 is passed because a plain C string would end at the NUL and leave only "=" in
      // the set. A "=" in a name would move the split: the name "A=B" with the value "c" becomes
      // "A=B=c", which reads as A holding "B=c".
      if (name.empty() || name.find_first_of(std::string("=\0", 2)) != std::string::npos)
        throw MCPAllowlistError("mcp-allowlist entry " + std::to_string(i) + ": \"env\" names the bad variable \"" +
                                name + "\"");
      // The environment is handed over as C strings, so a NUL would cut the value short.
      if (!value.is_string() || value.get<std::string>().find('\0') != std::string::npos)
        throw MCPAllowlistError("mcp-allowlist entry " + std::to_string(i) + ": the value of \"" + name +
                                "\" in \"env\" is not a string");
      server.environment[name] = value.get<std::string>();
    }
  }
  if (auto cwd = launch.find("cwd"); cwd != launch.end() && !cwd->is_null()) {
    if (!cwd->is_string() || !std::filesystem::path(cwd->get<std::string>()).is_absolute())
      throw MCPAllowlistError("mcp-allowlist entry " + std::to_string(i) + ": \"cwd\" must be an absolute path");
    server.workingDirectory = cwd->get<std::string>();
  }
  if (auto enabled = entry.find("enabledByDefault"); enabled != entry.end() && !enabled->is_null()) {
    if (!enabled->is_boolean())
      throw MCPAllowlistError("mcp-allowlist entry " + std::to_string(i) + ": bad \"enabledByDefault\"");
    server.enabledByDefault = enabled->get<bool>();
  }
  return server;
}

// What the user knows an entry by, even one too broken to be read.
std::string entryLabel(const json& entry, std::size_t i) {
  // An empty or non-string "name" falls through to "id", then to the position:
  // {"name":"","id":"files"} gives "files", and the number 7 in third place gives "entry 3".
  if (entry.is_object())
    for (const char* key : {"name", "id"})
      if (auto found = entry.find(key); found != entry.end() && found->is_string() && !found->get<std::string>().empty())
        return found->get<std::string>();
  return "entry " + std::to_string(i);
}

json parseArray(std::string_view bytes) {
  // With exceptions turned off, a syntax error comes back as a discarded value, so broken JSON and
  // valid JSON that is no array share one error.
  auto parsed = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) throw MCPAllowlistError("mcp-allowlist is not a JSON array");
  return parsed;
}

}  // namespace

std::vector<MCPServerManifest> parseMCPAllowlist(std::string_view bytes) {
  auto parsed = parseArray(bytes);
  std::vector<MCPServerManifest> servers;
  // The first bad entry throws out of the loop, and the servers read before it are lost with it.
  for (std::size_t i = 0; i < parsed.size(); ++i) servers.push_back(parseEntry(parsed[i], i + 1));
  return servers;
}

MCPAllowlistReading readMCPAllowlist(std::string_view bytes) {
  MCPAllowlistReading reading;
  json parsed;
  try {
    parsed = parseArray(bytes);
  } catch (const MCPAllowlistError& error) {
    // This label stands for the list as a whole; load() looks for it and puts the file's path in
    // its place.
    reading.problems.push_back({"mcp-allowlist", error.what()});
    return reading;
  }
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    try {
      // parseEntry returns a complete manifest or throws, so a bad entry never leaves a
      // half-filled server in the list.
      reading.servers.push_back(parseEntry(parsed[i], i + 1));
    } catch (const MCPAllowlistError& error) {
      reading.problems.push_back({entryLabel(parsed[i], i + 1), error.what()});
    }
  }
  return reading;
}

MCPAllowlistReading MCPAllowlist::load(const std::string& path) {
  std::error_code error;
  // A list that is not there is normal and gives no problem; one that exists but cannot be opened
  // is reported below.
  if (!std::filesystem::exists(path, error)) return {};
  std::ifstream file(path, std::ios::binary);
  if (!file) return {{}, {{path, "mcp-allowlist " + path + " cannot be read"}}};
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto reading = readMCPAllowlist(bytes);
  for (auto& problem : reading.problems)
    if (problem.entry == "mcp-allowlist") problem.entry = path;
  return reading;
}

MCPAllowlistReading MCPAllowlist::read() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  std::vector<std::filesystem::path> candidates;
  // If the link cannot be read, this candidate is left out and the search goes on with the next.
  if (!error) candidates.push_back(executable.parent_path() / "mcp-allowlist.json");
  if (*ORVEL_AI_RESOURCE_DIR) candidates.push_back(std::filesystem::path(ORVEL_AI_RESOURCE_DIR) / "mcp-allowlist.json");
  MCPAllowlistReading reading;
  for (const auto& candidate : candidates)
    if (std::filesystem::exists(candidate, error)) {
      // The first existing file decides, even when it yields nothing but problems; the later
      // candidate is not tried as a substitute.
      reading = load(candidate.string());
      break;
    }
  // The user's own entries follow the shipped ones.
  auto own = load((paths::configDirectory() / "mcp-allowlist.json").string());
  for (auto& server : own.servers) reading.servers.push_back(std::move(server));
  for (auto& problem : own.problems) reading.problems.push_back(std::move(problem));
  return reading;
}

std::vector<MCPServerManifest> MCPAllowlist::bundled() { return read().servers; }

std::vector<std::string> LineFramer::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  // Overflow is final: the start of the long line is gone, so what follows could not be framed
  // reliably.
  if (overflowed_) return lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    auto feedAt = bytes.find('\n', start);
    auto piece = bytes.substr(start, feedAt == std::string_view::npos ? std::string_view::npos : feedAt - start);
    // Tested before appending, so the buffer never grows past the cap. With a cap of 4, "abc" held
    // and "de" arriving makes 5 and overflows. Lines finished earlier in the same call are still
    // returned. A carriage return counts towards the cap.
    if (buffer_.size() + piece.size() > maxLineBytes_) {
      overflowed_ = true;
      buffer_.clear();
      return lines;
    }
    buffer_.append(piece);
    // The unfinished tail stays in the buffer for the next call: "ab", then "c\r\nde", gives "abc"
    // and keeps "de".
    if (feedAt == std::string_view::npos) break;
    if (!buffer_.empty() && buffer_.back() == '\r') buffer_.pop_back();
    if (!buffer_.empty()) lines.push_back(aitext::decodeUTF8Replacing(buffer_));
    buffer_.clear();
    start = feedAt + 1;
  }
  return lines;
}

std::string JSONRPC::encodeRequest(std::int64_t id, const std::string& method, const json& params) {
  json object = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  // Parameters that are not an object are left out just like empty ones.
  if (params.is_object() && !params.empty()) object["params"] = params;
  return dumpJSON(object);
}

std::string JSONRPC::encodeNotification(const std::string& method, const json& params) {
  // There is no "id" member, which in JSON-RPC tells the server not to answer.
  json object = {{"jsonrpc", "2.0"}, {"method", method}};
  if (params.is_object() && !params.empty()) object["params"] = params;
  return dumpJSON(object);
}

std::optional<JSONRPC::Response> JSONRPC::decodeResponse(std::string_view line) {
  auto parsed = json::parse(line.begin(), line.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  Response response;
  if (auto id = parsed.find("id"); id != parsed.end() && id->is_number()) {
    if (id->is_number_integer()) {
      response.id = id->get<std::int64_t>();
    } else {
      double value = id->get<double>();
      // Some servers may write an id as 3.0, which is taken as 3, while 3.5 leaves the id unset.
      // The bound stays below the largest 64-bit integer, about 9.223e18, since converting a
      // double outside the range is undefined.
      if (std::floor(value) == value && std::abs(value) < 9.2e18) response.id = static_cast<std::int64_t>(value);
    }
  }
  // A "result" of null is still a result, kept as the text "null"; only a missing key leaves the
  // field unset.
  if (auto result = parsed.find("result"); result != parsed.end()) response.result = dumpJSON(*result);
  if (auto error = parsed.find("error"); error != parsed.end() && error->is_object()) {
    auto message = error->find("message");
    // An error object without a string message still has to count as a failure, so
    // {"error":{"code":5}} gives the general text.
    response.error = message != error->end() && message->is_string() ? message->get<std::string>() : "JSON-RPC error";
  }
  return response;
}

}  // namespace orvel
