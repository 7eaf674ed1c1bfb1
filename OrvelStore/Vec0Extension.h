#pragma once
// sqlite-vec (the vec0 virtual tables), loaded into every store connection.
#include <filesystem>
#include <vector>

namespace orvel {

class StoreDatabase;

// Where vec0.so is looked for, in order: $DIZUVAD_VEC0_PATH alone when it is set;
// otherwise next to the executable, in the executable folder's
// vendor/node_modules/sqlite-vec-linux-x64/, and at the path the build was configured with.
std::vector<std::filesystem::path> vec0Candidates();

// Loads the extension into `db`, allowing extension loading only for that call. Throws
// StoreError "sqlite-vec extension failed to initialize" with SQLite's result code when
// the file is missing or does not load.
void loadVec0Extension(StoreDatabase& db);

}  // namespace orvel
