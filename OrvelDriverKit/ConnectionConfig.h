#pragma once
// Which engine a connection is for, and everything needed to open one.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelPlatform/NetworkTimeouts.h"
#include "OrvelPlatform/RawEnum.h"

namespace orvel {

enum class DriverID { sqlite, postgres, mysql, redis, sqlserver, dynamodb, mongodb, qdrant, elasticsearch };

template <>
struct RawEnumCases<DriverID> {
  static constexpr std::array<std::pair<DriverID, std::string_view>, 9> table{{
      {DriverID::sqlite, "sqlite"},
      {DriverID::postgres, "postgres"},
      {DriverID::mysql, "mysql"},
      {DriverID::redis, "redis"},
      {DriverID::sqlserver, "sqlserver"},
      {DriverID::dynamodb, "dynamodb"},
      {DriverID::mongodb, "mongodb"},
      {DriverID::qdrant, "qdrant"},
      {DriverID::elasticsearch, "elasticsearch"},
  }};
};

// What a SQL-family engine can do; a driver states its flags once.
struct Capabilities {
  bool transactions = false;
  bool cancelQuery = false;
  bool multipleDatabases = false;
  bool schemas = false;
  bool explain = false;
  bool processList = false;
  bool serverSideCursor = false;
  bool keyValueBrowser = false;
  bool userManagement = false;
};

enum class TLSMode { disable, prefer, require, verifyCA, verifyFull };

template <>
struct RawEnumCases<TLSMode> {
  static constexpr std::array<std::pair<TLSMode, std::string_view>, 5> table{{
      {TLSMode::disable, "disable"},
      {TLSMode::prefer, "prefer"},
      {TLSMode::require, "require"},
      {TLSMode::verifyCA, "verifyCA"},
      {TLSMode::verifyFull, "verifyFull"},
  }};
};

// True for the two modes that check the server's certificate (and so use a CA file).
constexpr bool verifiesCertificate(TLSMode mode) {
  return mode == TLSMode::verifyCA || mode == TLSMode::verifyFull;
}

// TLS modes are stored as their raw text; a text naming no mode does not decode.
inline void to_json(nlohmann::json& j, TLSMode mode) { j = std::string(rawValue(mode)); }
inline void from_json(const nlohmann::json& j, TLSMode& mode) {
  auto parsed = j.is_string() ? fromRawValue<TLSMode>(j.get<std::string>()) : std::nullopt;
  if (!parsed) throw nlohmann::json::other_error::create(501, "not a TLS mode: " + j.dump(), &j);
  mode = *parsed;
}

// The SSH server a connection is tunnelled through.
struct SSHConfig {
  std::string host;
  int port = 22;
  std::string username;
  std::optional<std::string> password;
  std::optional<std::string> privateKeyPath;
  std::optional<std::string> keyPassphrase;
};

// Everything a driver needs to connect. Secrets live here only in memory; nothing in
// this type writes them anywhere.
struct ConnectionConfig {
  DriverID driver = DriverID::sqlite;
  std::string name;
  std::optional<std::string> filePath;
  std::optional<std::string> host;
  std::optional<int> port;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> database;
  TLSMode tlsMode = TLSMode::prefer;
  std::optional<std::string> caCertPath;
  std::optional<std::string> clientCertPath;
  std::optional<std::string> clientKeyPath;
  std::optional<SSHConfig> ssh;
  std::optional<std::string> awsAccessKeyID;
  std::optional<std::string> awsSecretAccessKey;
  std::optional<std::string> awsSessionToken;
  std::optional<std::string> awsRegion;
  std::optional<std::vector<std::string>> additionalHosts;
  std::optional<std::string> mongoReplicaSet;
  // MongoDB: the database the user is stored in, apart from the one browsed (`database`).
  std::optional<std::string> mongoAuthSource;
  std::optional<std::string> elasticsearchAPIKey;
  // Not part of a stored profile: every connection gets the defaults (tests shorten them).
  NetworkTimeouts timeouts;
  // The endpoint is the local end of an SSH tunnel: other hosts a server names (a MongoDB
  // primary) cannot be reached from here.
  bool throughTunnel = false;

  // A SQLite file; the name defaults to the file name with its extension.
  static ConnectionConfig sqlite(const std::string& path, std::optional<std::string> name = std::nullopt);

  // A copy pointed at a local tunnel endpoint: host and port replaced, throughTunnel set;
  // the tunnel, the AWS fields, the extra MongoDB hosts and the replica set cleared; all
  // else kept.
  ConnectionConfig replacingEndpoint(const std::string& newHost, int newPort) const;
};

}  // namespace orvel
