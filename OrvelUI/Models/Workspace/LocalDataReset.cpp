#include "OrvelUI/Models/Workspace/LocalDataReset.h"

#include "OrvelPlatform/RawEnum.h"

namespace orvel::LocalDataReset {

std::vector<std::string> deleteSecrets(const std::vector<ConnectionProfile>& profiles, SecretsProvider& secrets) {
  std::vector<std::string> kept;
  for (const auto& profile : profiles) {
    secrets.deleteSecrets(profile.id);
    for (auto kind : allCases<KeychainService::SecretKind>()) {
      if (secrets.readPassword(kind, profile.id)) {
        kept.push_back(profile.name);
        break;
      }
    }
  }
  return kept;
}

std::optional<std::string> deleteStoreFiles(const std::filesystem::path& store) {
  const std::filesystem::path files[] = {store, store.string() + "-wal", store.string() + "-shm"};
  for (std::size_t i = 0; i < std::size(files); ++i) {
    std::error_code error;
    bool exists = std::filesystem::exists(files[i], error);
    if (!error && exists) std::filesystem::remove(files[i], error);
    if (!error) continue;
    std::string left;
    for (std::size_t j = i; j < std::size(files); ++j) {
      std::error_code ignored;
      if (std::filesystem::exists(files[j], ignored)) left += (left.empty() ? "" : ", ") + files[j].string();
    }
    return "Could not delete " + files[i].string() + ": " + error.message() + ". Still on disk: " +
           (left.empty() ? std::string("nothing") : left) + ".";
  }
  return std::nullopt;
}

}  // namespace orvel::LocalDataReset
