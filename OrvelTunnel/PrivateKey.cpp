#include "OrvelTunnel/PrivateKey.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

#include "OrvelDriverKit/DriverError.h"
#include "OrvelPlatform/Crypto.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

constexpr std::string_view kOpenSSHBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpenSSHEnd = "-----END OPENSSH PRIVATE KEY-----";

// The user-facing name of a key type as the OpenSSH container spells it.
std::optional<std::string> supportedTypeName(std::string_view sshName) {
  if (sshName == "ssh-ed25519") return "ED25519";
  if (sshName == "ssh-rsa") return "RSA";
  if (sshName == "ecdsa-sha2-nistp256") return "ECDSA P-256";
  if (sshName == "ecdsa-sha2-nistp384") return "ECDSA P-384";
  if (sshName == "ecdsa-sha2-nistp521") return "ECDSA P-521";
  return std::nullopt;
}

std::optional<std::string> supportedTypeName(ssh_keytypes_e type) {
  switch (type) {
    case SSH_KEYTYPE_ED25519: return "ED25519";
    case SSH_KEYTYPE_RSA: return "RSA";
    case SSH_KEYTYPE_ECDSA_P256: return "ECDSA P-256";
    case SSH_KEYTYPE_ECDSA_P384: return "ECDSA P-384";
    case SSH_KEYTYPE_ECDSA_P521: return "ECDSA P-521";
    default: return std::nullopt;
  }
}

DriverError unsupported(const std::string& name) {
  return DriverError::connectionFailed("SSH: " + name + " keys aren't supported yet — use an ed25519, RSA, or ECDSA key");
}

DriverError unreadable() {
  return DriverError::connectionFailed("SSH: unreadable private key — expected an OpenSSH key (begins with “" +
                                       std::string(kOpenSSHBegin) + "”)");
}

// Cursor over the decoded OpenSSH container; reads never pass the end.
struct Reader {
  std::string_view bytes;
  std::optional<uint32_t> u32() {
    if (bytes.size() < 4) return std::nullopt;
    auto b = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
    uint32_t v = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
    bytes.remove_prefix(4);
    return v;
  }
  std::optional<std::string_view> blob() {
    auto n = u32();
    if (!n || *n > bytes.size()) return std::nullopt;
    std::string_view out = bytes.substr(0, *n);
    bytes.remove_prefix(*n);
    return out;
  }
};

// The key type named by the public key in an OpenSSH container's header, which stays
// readable when the private part is encrypted. None when the text is no such container.
std::optional<std::string> openSSHKeyType(const std::string& text) {
  size_t begin = text.find(kOpenSSHBegin);
  if (begin == std::string::npos) return std::nullopt;
  begin += kOpenSSHBegin.size();
  size_t end = text.find(kOpenSSHEnd, begin);
  if (end == std::string::npos) return std::nullopt;
  std::string body;
  for (size_t i = begin; i < end; ++i)
    if (text[i] != '\n' && text[i] != '\r') body.push_back(text[i]);
  if (body.empty() || body.size() % 4 != 0) return std::nullopt;
  auto decoded = crypto::base64Decode(body);
  if (!decoded) return std::nullopt;
  Reader r{*decoded};
  constexpr std::string_view magic("openssh-key-v1\0", 15);
  if (r.bytes.substr(0, magic.size()) != magic) return std::nullopt;
  r.bytes.remove_prefix(magic.size());
  if (!r.blob() || !r.blob() || !r.blob()) return std::nullopt;  // cipher, KDF, KDF options
  if (r.u32() != 1u) return std::nullopt;
  auto publicKey = r.blob();
  if (!publicKey) return std::nullopt;
  Reader pub{*publicKey};
  auto type = pub.blob();
  if (!type) return std::nullopt;
  return std::string(*type);
}

// What the PEM armour tells about the key type before it is decrypted.
std::optional<std::string> pemKeyType(const std::string& text) {
  if (text.find("-----BEGIN RSA PRIVATE KEY-----") != std::string::npos) return "RSA";
  if (text.find("-----BEGIN EC PRIVATE KEY-----") != std::string::npos) return "ECDSA";
  return std::nullopt;
}

}  // namespace

std::string SSHPrivateKey::readFile(const std::string& configuredPath) {
  std::string path = configuredPath;
  if (path == "~" || path.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    path = std::string(home ? home : "") + path.substr(1);
  }
  std::string text;
  bool ok = false;
  try {
    std::ifstream in(path, std::ios::binary);
    if (in) text.assign(std::istreambuf_iterator<char>(in), {});
    ok = in && !in.bad();
  } catch (const std::exception&) {
    ok = false;  // a folder, or an I/O error
  }
  if (!ok || !unicode::isValidUTF8(text)) {
    crypto::wipe(text);
    throw DriverError::connectionFailed("SSH: cannot read private key at " + configuredPath);
  }
  return text;
}

SSHPrivateKey SSHPrivateKey::load(const std::string& text, const std::optional<std::string>& passphrase) {
  std::optional<std::string> typeName;
  if (auto sshType = openSSHKeyType(text)) {
    typeName = supportedTypeName(*sshType);
    if (!typeName) throw unsupported(*sshType);
  } else if (text.find("PRIVATE KEY-----") != std::string::npos) {
    typeName = pemKeyType(text);  // PEM or PKCS#8, which libssh reads through OpenSSL
  } else {
    throw unreadable();
  }

  const char* secret = passphrase && !passphrase->empty() ? passphrase->c_str() : nullptr;
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_base64(text.c_str(), secret, nullptr, nullptr, &key) != SSH_OK || key == nullptr) {
    std::string what = typeName ? "the " + *typeName + " private key" : "the private key";
    throw DriverError::connectionFailed("SSH: could not load " + what + " — check the passphrase");
  }
  auto loadedName = supportedTypeName(ssh_key_type(key));
  if (!loadedName) {
    std::string name = ssh_key_type_to_char(ssh_key_type(key)) ? ssh_key_type_to_char(ssh_key_type(key)) : "unknown";
    ssh_key_free(key);
    throw unsupported(name);
  }
  return SSHPrivateKey(key, *loadedName);
}

}  // namespace orvel
