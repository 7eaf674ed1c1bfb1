#pragma once
// The form behind the connection sheet: which engines it offers and in what order, which
// fields each engine takes, the typed values, their validation, and the profile and the
// secrets they make. Secrets stay in the form's memory and go only to the keychain; an
// edited profile shows its stored secrets as blanks that keep them. Plain C++, main actor.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelStore/ConnectionProfile.h"
#include "OrvelStore/ConnectionSecrets.h"

namespace orvel {

// The fields an engine takes, and how the shared ones are labelled for it.
struct ConnectionEngineFields {
  bool file = false;          // SQLite: a database file
  bool server = false;        // host and port
  bool hostRequired = false;  // DynamoDB's host is an optional custom endpoint
  bool username = false;
  bool password = false;
  bool database = false;
  bool tlsModes = false;      // the five modes; otherwise TLS is on or off
  bool tls = false;           // any TLS choice at all
  bool tlsCA = false;
  bool tlsClientCertificate = false;
  bool ssh = false;
  bool mongo = false;         // connection string, more hosts, replica set
  bool elasticsearchAPIKey = false;
  int defaultPort = 0;
  std::string usernameLabel = "User";
  std::string passwordLabel = "Password";
  std::string databaseLabel = "Database";
  std::string hostLabel = "Host";

  static ConnectionEngineFields of(DriverID driver);
};

// What the user typed, as typed.
struct ConnectionForm {
  DriverID driver = DriverID::mysql;
  std::string name;
  std::string groupName;
  std::string environment;  // "", "development", "staging" or "production"
  std::string filePath;
  bool createFile = false;
  std::string host;
  std::string port;  // empty: the engine's default
  std::string username;
  std::string password;
  std::string database;
  TLSMode tlsMode = TLSMode::prefer;
  std::string caCertPath;
  std::string clientCertPath;
  std::string clientKeyPath;
  bool sshEnabled = false;
  std::string sshHost;
  std::string sshPort;  // empty: 22
  std::string sshUsername;
  bool sshUseKey = false;
  std::string sshPassword;
  std::string sshKeyPath;
  std::string sshPassphrase;
  std::string mongoURI;  // read into the fields, never stored
  std::string mongoAdditionalHosts;
  std::string mongoReplicaSet;
  std::string mongoAuthSource;  // the database the user is stored in; empty: the one browsed
  bool elasticsearchAPIKeyEnabled = false;
  std::string elasticsearchAPIKey;
};

class ConnectionSheetState {
 public:
  enum class Step { chooseEngine, form };

  static constexpr const char* keepStoredPlaceholder = "keep stored";
  static constexpr const char* environments[] = {"", "development", "staging", "production"};

  // The engines in the sheet's order: MySQL, PostgreSQL, then the rest by raw value.
  static std::vector<DriverID> orderedDrivers(std::vector<DriverID> available);
  // The engine's name as the sheet shows it.
  static std::string engineTitle(DriverID driver);

  // A new profile (none) or an edited one; `nextSortOrder` places a new profile last.
  ConnectionSheetState(std::optional<ConnectionProfile> editing, std::vector<DriverID> available,
                       std::int64_t nextSortOrder = 0);

  Step step() const { return step_; }
  bool isEditing() const { return editing_.has_value(); }
  const std::optional<ConnectionProfile>& editing() const { return editing_; }
  const std::vector<DriverID>& drivers() const { return drivers_; }
  ConnectionEngineFields fields() const { return ConnectionEngineFields::of(form.driver); }

  // Picks the engine and moves to its form with the engine's TLS default.
  void chooseEngine(DriverID driver);
  // Back to the engine list (only for a new profile); the typed values stay.
  void backToEngines();

  // Reads form.mongoURI into the fields; the problem's text when it cannot be read.
  std::optional<std::string> applyMongoURI();

  // The first problem with the typed values, none when they can be saved or tested.
  std::optional<std::string> validate() const;
  // The profile the form makes (its id fixed for the sheet's life).
  ConnectionProfile profile() const;
  // The typed secrets of the fields the engine and the SSH choice use; blank is none.
  ConnectionSecrets secrets() const;
  // Makes the empty database file that "Create New File" asks for; the failure's text.
  std::optional<std::string> createFileIfAsked() const;

  ConnectionForm form;

 private:
  Step step_ = Step::chooseEngine;
  std::optional<ConnectionProfile> editing_;
  std::vector<DriverID> drivers_;
  Uuid id_;
  std::int64_t nextSortOrder_ = 0;
};

}  // namespace orvel
