#include "OrvelPlatform/AppPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace orvel::paths {

namespace fs = std::filesystem;

namespace {
constexpr const char* kAppFolder = "DizuvAD";

fs::path home() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  return fs::temp_directory_path();
}

fs::path xdg(const char* variable, const char* fallbackUnderHome) {
  if (const char* v = std::getenv(variable); v && *v && fs::path(v).is_absolute()) return v;
  return home() / fallbackUnderHome;
}
}  // namespace

fs::path configDirectory() { return xdg("XDG_CONFIG_HOME", ".config") / kAppFolder; }

fs::path dataDirectory() { return xdg("XDG_DATA_HOME", ".local/share") / kAppFolder; }

void createPrivateDirectory(const fs::path& dir) {
  std::error_code ec;
  // Only a folder made here is made private: an existing one (a shared /tmp, a folder
  // of the user's) keeps the permissions it has.
  if (fs::is_directory(dir, ec)) return;
  // Each missing folder is made 0700 from the start, parents included, so none of them is
  // ever open to others while the next one is made.
  fs::path made;
  for (const auto& part : dir) {
    made /= part;
    if (fs::is_directory(made, ec)) continue;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error("Cannot create folder " + made.string() + ": " + std::strerror(errno));
  }
  if (!fs::is_directory(dir, ec)) throw std::runtime_error("Cannot create folder " + dir.string());
}

namespace {
void tighten(const fs::path& path, mode_t mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::getuid()) return;
  if ((st.st_mode & 07777) != mode) ::chmod(path.c_str(), mode);
}
}  // namespace

void tightenPrivateTree(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec || fs::is_symlink(status)) return;
  if (!fs::is_directory(status)) {
    if (fs::is_regular_file(status)) tighten(path, 0600);
    return;
  }
  tighten(path, 0700);
  for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    auto entry = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(entry)) tighten(it->path(), 0700);
    else if (fs::is_regular_file(entry)) tighten(it->path(), 0600);
  }
}

fs::path privateDataDirectory() {
  auto dir = dataDirectory();
  createPrivateDirectory(dir);
  tightenPrivateTree(dir);
  return dir;
}

fs::path privateTemporaryDirectory() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat st {};
    if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return runtime;
  }
  fs::path dir = fs::temp_directory_path() / ("dizuvad-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("Cannot create private temporary folder " + dir.string());
  // Someone else may have made it first: only our own, unlinked, 0700 folder will do.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 0077) != 0)
    throw std::runtime_error("Temporary folder " + dir.string() + " is not private to this user");
  return dir;
}

}  // namespace orvel::paths
