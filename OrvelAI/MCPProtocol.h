#pragma once
// The wire layer and the allow-list of local tool servers. A server is an allow-listed
// child process speaking JSON-RPC 2.0, one JSON object per line, on its standard input and
// output. Output is framed on bytes (0x0A) and each complete line decoded as UTF-8, so a
// character split across reads arrives whole; a line longer than the cap fails the
// connection instead of growing without bound.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvel {

struct MCPServerManifest {
  std::string id;
  std::string name;
  std::string description;
  std::string command;  // an absolute path: the allow-list names exactly what runs
  std::vector<std::string> args;
  bool enabledByDefault = false;
  // Variables the entry sets for its server ("launch"."env"), over the ones every server gets.
  std::map<std::string, std::string> environment;
  // The folder the server runs in ("launch"."cwd", absolute); empty: the user's home folder.
  std::string workingDirectory;
  bool operator==(const MCPServerManifest&) const = default;
};

class MCPAllowlistError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The servers in file order; throws MCPAllowlistError for anything but an array of
// well-formed entries. A command is resolved as the list is read: an absolute path stays,
// a bare program name is looked up on the search path (not found: an error), and a
// relative path with a folder in it is refused.
std::vector<MCPServerManifest> parseMCPAllowlist(std::string_view bytes);

// An entry that was left out, and why.
struct MCPAllowlistProblem {
  // What the user knows the entry by: its "name", else its "id", else "entry N"; for a
  // list that could not be read at all, the list itself (the file's path once loaded).
  std::string entry;
  std::string reason;
  bool operator==(const MCPAllowlistProblem&) const = default;
};

// The same, entry by entry: a bad entry is left out and named in `problems`, the others stay.
struct MCPAllowlistReading {
  std::vector<MCPServerManifest> servers;
  std::vector<MCPAllowlistProblem> problems;
};
MCPAllowlistReading readMCPAllowlist(std::string_view bytes);

// The executable file `name` (no slash) in the first absolute folder of $PATH that holds one.
std::optional<std::string> findOnSearchPath(const std::string& name);

struct MCPAllowlist {
  MCPAllowlist() = delete;
  // "mcp-allowlist.json" beside the executable, else in the AI module's resources, followed
  // by the user's own "mcp-allowlist.json" in the settings folder ($XDG_CONFIG_HOME/DizuvAD);
  // a missing file gives nothing, a bad entry is left out and named among the problems.
  static MCPAllowlistReading read();
  // The servers of read().
  static std::vector<MCPServerManifest> bundled();
  // One file; a file-wide problem names the file.
  static MCPAllowlistReading load(const std::string& path);
};

class LineFramer {
 public:
  static constexpr std::size_t defaultMaxLineBytes = 8u << 20;  // 8 MiB

  explicit LineFramer(std::size_t maxLineBytes = defaultMaxLineBytes) : maxLineBytes_(maxLineBytes) {}
  // The complete, non-empty lines the bytes finish, without their line feeds (and a
  // carriage return before one); `overflow` is set once a line outgrows the cap.
  std::vector<std::string> feed(std::string_view bytes);
  bool overflowed() const { return overflowed_; }

 private:
  std::size_t maxLineBytes_;
  std::string buffer_;
  bool overflowed_ = false;
};

struct JSONRPC {
  JSONRPC() = delete;

  struct Response {
    std::optional<std::int64_t> id;
    std::optional<std::string> result;  // the compact JSON text of "result"
    std::optional<std::string> error;   // the message of "error"
    bool operator==(const Response&) const = default;
  };

  // Without the trailing line feed; "params" left out when empty.
  static std::string encodeRequest(std::int64_t id, const std::string& method, const nlohmann::json& params);
  static std::string encodeNotification(const std::string& method, const nlohmann::json& params);
  // None when the line is not a JSON object.
  static std::optional<Response> decodeResponse(std::string_view line);
};

}  // namespace orvel
