/*
 * Keeps SSH host key fingerprints in a text file with one tab-separated line per host and port.
 * Each lookup or change takes the shared lock and reads the whole file again, so edits made
 * between calls are seen. Changes rewrite the file in full. A file that cannot be read or parsed
 * raises an error and does not count as empty, because a known host would then look new.
 */
#include "OrvelTunnel/KnownHostsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "OrvelDriverKit/DriverError.h"
#include "OrvelPlatform/AppPaths.h"
#include "OrvelPlatform/Crypto.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// Builds the error without throwing it; the callers do that.
DriverError fileError(const fs::path& file, const std::string& what) {
  return DriverError::connectionFailed("SSH: the known-hosts file " + file.string() + " " + what);
}

// Decimal with an optional sign; anything else (blanks included) fails.
std::optional<long long> parseDecimal(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  long long value = 0;
  // from_chars accepts a minus but not a plus, so "+22" is read from its second character. The
  // check above ensures that text is not empty here.
  const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  // A number too large for long long passes the digit check and is refused here.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

KnownHostsStore::KnownHostsStore(fs::path fileURL) : fileURL_(std::move(fileURL)) {}

KnownHostsStore& KnownHostsStore::standard() {
  static KnownHostsStore store(paths::dataDirectory() / "known_hosts");
  return store;
}

std::mutex& KnownHostsStore::lock() {
  // One mutex serves every instance, so two stores opened on the same file also wait for each
  // other.
  static std::mutex m;
  return m;
}

// The port follows the last colon, so hosts that contain colons still give distinct keys: host
// "a:1" with port 2 becomes "a:1:2".
std::string KnownHostsStore::key(const std::string& host, int port) { return host + ":" + std::to_string(port); }

std::string KnownHostsStore::fingerprintOfBlob(std::string_view keyBlob) {
  return "SHA256:" + crypto::base64Encode(crypto::sha256(keyBlob), false);
}

std::string KnownHostsStore::fingerprintOfPublicKeyLine(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::string type, encoded;
  // Anything after the second word, such as a comment, is ignored. The base64 must come with its
  // padding, so its length is a multiple of 4.
  if (!(in >> type >> encoded) || encoded.size() % 4 != 0)
    throw std::invalid_argument("not an OpenSSH public-key line");
  auto blob = crypto::base64Decode(encoded);
  if (!blob) throw std::invalid_argument("invalid base64 in public-key line");
  return fingerprintOfBlob(*blob);
}

KnownHostsStore::Entries KnownHostsStore::readEntries() const {
  Entries entries;
  int fd = ::open(fileURL_.c_str(), O_RDONLY | O_CLOEXEC);
  // Just a missing file or folder means "no entries". Another failure, such as a denied read, must
  // throw, or evaluate() would record the host as new.
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return entries;  // first use: no file yet
  if (fd < 0) throw fileError(fileURL_, std::string("cannot be read: ") + std::strerror(errno));
  std::string text;
  char chunk[8192];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close() may change errno, so the cause is saved first.
      int saved = errno;
      ::close(fd);
      throw fileError(fileURL_, std::string("cannot be read: ") + std::strerror(saved));
    }
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!unicode::isValidUTF8(text)) throw fileError(fileURL_, "is not valid UTF-8");

  size_t lineNumber = 0;
  size_t start = 0;
  // With <= a final newline gives one last empty line, which is skipped. For "ab\n" start goes 0,
  // 3, 4, and 4 is past the size of 3, so the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // edited elsewhere
    if (line.empty()) continue;
    // host, port, and the rest of the line (further tabs included) as the fingerprint.
    size_t tab1 = line.find('\t');
    // Without a first tab npos is carried on, so the port stays unset and the line is reported as
    // malformed.
    size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    std::optional<long long> port;
    if (tab2 != std::string_view::npos) port = parseDecimal(line.substr(tab1 + 1, tab2 - tab1 - 1));
    if (!port || *port < 1 || *port > 65535)
      throw fileError(fileURL_, "has a malformed line " + std::to_string(lineNumber) +
                                    " (expected host, port 1 to 65535 and fingerprint, separated by tabs)");
    Entry entry{std::string(line.substr(0, tab1)), static_cast<int>(*port), std::string(line.substr(tab2 + 1))};
    // When a host and port appear twice, the later line wins, and the next write leaves one of
    // them.
    entries[key(entry.host, entry.port)] = std::move(entry);
  }
  return entries;
}

void KnownHostsStore::writeEntries(const Entries& entries) const {
  std::vector<const Entry*> sorted;
  for (const auto& [_, entry] : entries) sorted.push_back(&entry);
  // Ports are compared as numbers, so 443 comes before 2222; as text they would be the other way
  // round.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) {
    if (a->host != b->host) return a->host < b->host;
    return a->port < b->port;
  });
  std::string text;
  for (const Entry* e : sorted) text += e->host + "\t" + std::to_string(e->port) + "\t" + e->fingerprint + "\n";

  // Reads errno at the moment it is called, so the paths below put the saved value back after
  // their cleanup calls.
  auto fail = [&](const std::string& step) {
    return fileError(fileURL_, "cannot be written (" + step + ": " + std::strerror(errno) + ")");
  };
  // A bare file name has an empty parent, which stands for the current folder. The temporary file
  // must share the target's folder, since a rename cannot cross file systems.
  const fs::path folder = fileURL_.parent_path().empty() ? fs::path(".") : fileURL_.parent_path();
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) {
      // create_directories reports through ec, so its code is copied to where fail() looks.
      errno = ec.value();
      throw fail("creating its folder");
    }
    ::chmod(folder.c_str(), 0700);
  }
  // Written aside and renamed into place, so a reader never sees half a file.
  std::string temp = (folder / (fileURL_.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) throw fail("creating a temporary file");
  size_t done = 0;
  // write() may accept just part of the text, so the loop goes on from the bytes already done.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = saved;
      throw fail("writing");
    }
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so the final name is not given to content still waiting
  // to be written. close() is checked too, as some file systems report a failed write only there.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    throw fail("writing");
  }
  if (::rename(temp.c_str(), fileURL_.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    throw fail("replacing it");
  }
}

KnownHostsStore::Decision KnownHostsStore::evaluate(const std::string& host, int port, const std::string& fingerprint) {
  // The lock is held from the read to the write; otherwise two first connections could each write
  // a file without the other's entry.
  std::lock_guard guard(lock());
  Entries entries = readEntries();
  if (auto it = entries.find(key(host, port)); it != entries.end()) {
    if (it->second.fingerprint == fingerprint) return Decision::trusted();
    // A different fingerprint changes nothing in the file: the stored one is returned for the
    // caller to show or compare, and only trust() replaces it.
    return Decision::mismatch(it->second.fingerprint);
  }
  entries[key(host, port)] = Entry{host, port, fingerprint};
  // Written before the result is returned, so a failed write reaches the caller as an error and
  // not as a recorded host.
  writeEntries(entries);
  return Decision::recordedFirstUse();
}

void KnownHostsStore::trust(const std::string& host, int port, const std::string& fingerprint) {
  std::lock_guard guard(lock());
  Entries entries = readEntries();
  // Replaces what was stored without comparing, so a call after a mismatch makes evaluate() accept
  // the new fingerprint from then on.
  entries[key(host, port)] = Entry{host, port, fingerprint};
  writeEntries(entries);
}

// Looks up without recording: an unknown host gives no value and the file is left as it was,
// unlike in evaluate().
std::optional<std::string> KnownHostsStore::storedFingerprint(const std::string& host, int port) {
  std::lock_guard guard(lock());
  Entries entries = readEntries();
  if (auto it = entries.find(key(host, port)); it != entries.end()) return it->second.fingerprint;
  return std::nullopt;
}

}  // namespace orvel
