#pragma once
// What the workspace model reaches through replaceable services: the keychain, the two
// confirmation questions, the native command text of a data-source write, the known
// hosts and the schema-intelligence work that follows each reload of the schema.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/QueryService.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelDataSourceKit/DataSourceDangerGuard.h"
#include "OrvelGraph/Insight.h"
#include "OrvelStore/KeychainService.h"
#include "OrvelTunnel/KnownHostsStore.h"

namespace orvel {

class OrvelStore;

// The connection secrets of stored profiles. Blocking; called off the main actor.
class SecretsProvider {
 public:
  virtual ~SecretsProvider() = default;
  virtual std::optional<std::string> readPassword(KeychainService::SecretKind kind, const Uuid& profileID) = 0;
  virtual bool savePassword(const std::string& secret, KeychainService::SecretKind kind, const Uuid& profileID) = 0;
  // A secret of a named profile: a keyring labels the item with the profile's name.
  virtual bool saveProfilePassword(const std::string& secret, KeychainService::SecretKind kind, const Uuid& profileID,
                                   const std::string& profileName) {
    (void)profileName;
    return savePassword(secret, kind, profileID);
  }
  virtual void deleteSecrets(const Uuid& profileID) = 0;
};

// The system keychain.
class KeychainSecretsProvider : public SecretsProvider {
 public:
  std::optional<std::string> readPassword(KeychainService::SecretKind kind, const Uuid& profileID) override {
    return KeychainService::readPassword(kind, profileID);
  }
  bool savePassword(const std::string& secret, KeychainService::SecretKind kind, const Uuid& profileID) override {
    return KeychainService::savePassword(secret, kind, profileID);
  }
  bool saveProfilePassword(const std::string& secret, KeychainService::SecretKind kind, const Uuid& profileID,
                           const std::string& profileName) override {
    return KeychainService::savePassword(secret, kind, profileID, KeychainService::itemLabel(kind, profileName));
  }
  void deleteSecrets(const Uuid& profileID) override { KeychainService::deleteSecrets(profileID); }
};

// Asked on the main actor before every write to a document, search or vector store; the
// answer comes back through `answer`, on the main actor.
class DataSourceWriteConfirming {
 public:
  virtual ~DataSourceWriteConfirming() = default;
  virtual void confirm(const DataSourceDangerLevel& level, const std::string& preview,
                       std::function<void(bool)> answer) = 0;
};

// The native command text of a change for a kind of store.
using DataSourceCommandPreviewer = std::function<std::string(const DataSourceChangeSet&, DataSourceKind)>;

// The schema-intelligence work that follows each successful reload of an SQL session's
// objects. Called off the main actor; must not throw.
class WorkspaceSchemaIntelligence {
 public:
  virtual ~WorkspaceSchemaIntelligence() = default;
  // Harvests the session's schema graph into the store; never for a production session.
  virtual void harvestGraph(const Session& session, SchemaCatalog& catalog, OrvelStore& store,
                            const Uuid& profileID) = 0;
  // Stores a daily review when the profile's newest one is 20 hours old or more.
  virtual void maybeGenerateDailyReview(const Session& session, OrvelStore& store, const Uuid& profileID) = 0;
  // The insights of the profile's newest graph, its naming and its recent query plans.
  virtual std::vector<Insight> insights(const Session& session, const std::shared_ptr<OrvelStore>& store,
                                        const Uuid& profileID) = 0;
};

struct WorkspaceServices {
  std::shared_ptr<SecretsProvider> secrets;           // none: the system keychain
  std::shared_ptr<DangerConfirmer> dangerConfirmer;   // installed as the query service's; none keeps the current one
  KnownHostsStore* knownHosts = nullptr;              // none: KnownHostsStore::standard()
  std::shared_ptr<WorkspaceSchemaIntelligence> schemaIntelligence;  // none: nothing is harvested
};

}  // namespace orvel
