/*
 * Finds the sqlite-vec library and loads it into one SQLite connection. Candidate paths are tried
 * in order, and the first regular file decides: if it does not load, the error is thrown and later
 * candidates are not tried. The path of the last successful load is kept for the whole process
 * behind a mutex.
 */
#include "OrvelStore/Vec0Extension.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "OrvelStore/StoreDatabase.h"
#include "OrvelStore/StoreError.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {
constexpr const char* kFailureMessage = "sqlite-vec extension failed to initialize";
constexpr const char* kVendorPath = "vendor/node_modules/sqlite-vec-linux-x64/vec0.so";

std::mutex loadedMutex;
fs::path loaded;

fs::path executableDirectory() {
  std::error_code ec;
  // On Linux this link names the running program, whatever the working directory. If it cannot be
  // read, the empty path makes the caller skip the candidates beside the executable.
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}
}  // namespace

std::vector<fs::path> vec0Candidates() {
  // A variable that is set but empty counts as unset.
  if (const char* configured = std::getenv("DIZUVAD_VEC0_PATH"); configured && *configured) return {configured};
  std::vector<fs::path> candidates;
  if (auto dir = executableDirectory(); !dir.empty()) {
    candidates.push_back(dir / "vec0.so");
    candidates.push_back(dir / kVendorPath);
#ifdef ORVEL_VEC0_FROM_BIN
    // Installed: the program in <prefix>/bin, the extension in <prefix>/lib/dizuvad, wherever
    // the prefix was put (a package, a DESTDIR, a copied tree).
    candidates.push_back((dir / ORVEL_VEC0_FROM_BIN).lexically_normal());
#endif
  }
#ifdef ORVEL_VEC0_INSTALLED_PATH
  candidates.emplace_back(ORVEL_VEC0_INSTALLED_PATH);
#endif
#ifdef ORVEL_VEC0_PATH
  candidates.emplace_back(ORVEL_VEC0_PATH);
#endif
  return candidates;
}

fs::path loadedVec0Path() {
  std::lock_guard lock(loadedMutex);
  return loaded;
}

void loadVec0Extension(StoreDatabase& db) {
  std::string searched;
  for (const auto& candidate : vec0Candidates()) {
    std::error_code ec;
    // With the error code overload, a path that cannot be examined counts as absent instead of
    // throwing.
    if (!fs::is_regular_file(candidate, ec)) {
      searched += (searched.empty() ? "" : ", ") + candidate.string();
      continue;
    }
    sqlite3* handle = db.handle();
    // This switch opens only the C function; the SQL function load_extension() stays as it was.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    char* error = nullptr;
    int rc = sqlite3_load_extension(handle, candidate.c_str(), "sqlite3_vec_init", &error);
    // Switched off before the result is looked at, so success and failure both leave it disabled.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // Copies SQLite's message before it is freed on the next line; the pointer may still be null.
    std::string detail = candidate.string() + ": " + (error ? error : "");
    sqlite3_free(error);
    if (rc == SQLITE_OK) {
      std::lock_guard lock(loadedMutex);
      loaded = candidate;
      return;
    }
    throw StoreError::sqlite(rc, kFailureMessage).withDetail(detail);
  }
  throw StoreError::sqlite(SQLITE_ERROR, kFailureMessage).withDetail("vec0.so not found; looked in " + searched);
}

}  // namespace orvel
