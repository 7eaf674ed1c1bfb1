// known_hosts as found on disk: any file content is read without harm; a host trusted
// after it is found again with its fingerprint; public-key lines fingerprint or fail.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "OrvelTunnel/KnownHostsStore.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("orvel-fuzz-known-hosts-" + std::to_string(getpid()));
  const std::string content(reinterpret_cast<const char*>(data), size);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  try {
    KnownHostsStore::fingerprintOfPublicKeyLine(content);
  } catch (const std::invalid_argument&) {
  }
  KnownHostsStore store(file);
  try {
    store.storedFingerprint("example.org", 22);
    store.evaluate("host.example", 2222, "SHA256:abc");
    store.trust("other.example", 22, "SHA256:def");
    FUZZ_CHECK(store.storedFingerprint("other.example", 22) == std::optional<std::string>("SHA256:def"),
               "a trusted host is found again");
    FUZZ_CHECK(store.evaluate("other.example", 22, "SHA256:def").kind == KnownHostsStore::Decision::Kind::trusted,
               "a trusted fingerprint is trusted");
  } catch (const std::exception&) {
    // a file that cannot be written back is an error the caller shows
  }
  return 0;
}
