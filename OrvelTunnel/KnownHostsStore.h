#pragma once
// The application's own file of trusted SSH host keys (trust on first use). One line per
// SSH server: "host\tport\tfingerprint\n", sorted by host (byte order) then port.
//
// The store fails closed: a file that exists but cannot be read, is not UTF-8 or holds
// a line it cannot understand is never rewritten, and every operation on it throws a
// DriverError naming the file; so does a failed write.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class KnownHostsStore {
 public:
  struct Entry {
    std::string host;
    int port = 0;
    std::string fingerprint;
    bool operator==(const Entry&) const = default;
  };

  struct Decision {
    enum class Kind { trusted, recordedFirstUse, mismatch };
    Kind kind = Kind::trusted;
    std::string stored;  // the fingerprint on file, for mismatch
    static Decision trusted() { return {Kind::trusted, {}}; }
    static Decision recordedFirstUse() { return {Kind::recordedFirstUse, {}}; }
    static Decision mismatch(std::string stored) { return {Kind::mismatch, std::move(stored)}; }
    bool operator==(const Decision&) const = default;
  };

  explicit KnownHostsStore(std::filesystem::path fileURL);

  // known_hosts in the application's data folder.
  static KnownHostsStore& standard();

  // "SHA256:" + unpadded base64 of the SHA-256 of a public key's SSH wire encoding.
  static std::string fingerprintOfBlob(std::string_view keyBlob);
  // The same for the key in an OpenSSH public-key line ("type base64 [comment]").
  // Throws std::invalid_argument when the line has no decodable key.
  static std::string fingerprintOfPublicKeyLine(std::string_view line);

  const std::filesystem::path& fileURL() const { return fileURL_; }

  // Checks a presented fingerprint; records it when the host and port are new.
  Decision evaluate(const std::string& host, int port, const std::string& fingerprint);
  // Records the fingerprint for host and port, replacing any earlier one.
  void trust(const std::string& host, int port, const std::string& fingerprint);
  std::optional<std::string> storedFingerprint(const std::string& host, int port);

 private:
  using Entries = std::map<std::string, Entry>;
  static std::mutex& lock();
  static std::string key(const std::string& host, int port);
  Entries readEntries() const;
  void writeEntries(const Entries& entries) const;

  std::filesystem::path fileURL_;
};

}  // namespace orvel
