#pragma once
// sqlite-vec (the vec0 virtual tables), loaded into every store connection.
#include <filesystem>
#include <vector>

namespace orvel {

class StoreDatabase;

// Where vec0.so is looked for, in order: $DIZUVAD_VEC0_PATH alone when it is set;
// otherwise next to the executable, in the executable folder's
// vendor/node_modules/sqlite-vec-linux-x64/, in the install prefix's lib/dizuvad/ seen from
// the executable's folder (<prefix>/bin), in the configured install prefix, and at the path
// the build was configured with.
std::vector<std::filesystem::path> vec0Candidates();

// The file the last successful load used; empty before one.
std::filesystem::path loadedVec0Path();

// Loads the extension into `db`, allowing extension loading only for that call. Throws
// StoreError "sqlite-vec extension failed to initialize" with SQLite's result code when
// the file is missing or does not load.
void loadVec0Extension(StoreDatabase& db);

}  // namespace orvel
