#pragma once
// The steps of resetting the application's local data. The caller reads the profiles,
// deletes their secrets, closes every holder of the store, deletes the store's files and
// opens a fresh store; each step says plainly what it could not do, so the caller stops
// there instead of running on a half-deleted store.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OrvelStore/ConnectionProfile.h"
#include "OrvelUI/Models/Workspace/WorkspaceServices.h"

namespace orvel::LocalDataReset {

// Deletes every secret of the profiles; returns the names of the profiles that still have
// one afterwards (the keychain refused or is locked).
std::vector<std::string> deleteSecrets(const std::vector<ConnectionProfile>& profiles, SecretsProvider& secrets);

// Deletes the store file, then its "-wal" and "-shm" companions; a missing file is no
// error. At the first file that cannot be deleted it stops and returns a text naming that
// file and the ones left.
std::optional<std::string> deleteStoreFiles(const std::filesystem::path& store);

}  // namespace orvel::LocalDataReset
