#pragma once
// The stateless pieces of SCRAM-SHA-256 login (RFC 5802 with SHA-256, RFC 7677): the
// client's messages, the parsing of the server's, the proof and the server signature
// the client must see before a login counts. No channel binding ("n,,", "c=biws"), no
// authorisation identity, no SASLprep: the password's UTF-8 bytes are used as they are.
#include <cstdint>
#include <exception>
#include <map>
#include <string>

namespace orvel {

class SCRAM {
 public:
  SCRAM() = delete;

  // The least iteration count a client accepts (RFC 7677).
  static constexpr int minimumIterations = 4096;

  class SCRAMError : public std::exception {
   public:
    enum class Kind { malformedServerMessage, nonceMismatch, serverSignatureMismatch };
    static SCRAMError malformedServerMessage(std::string what) { return SCRAMError(Kind::malformedServerMessage, std::move(what)); }
    static SCRAMError nonceMismatch() { return SCRAMError(Kind::nonceMismatch, {}); }
    static SCRAMError serverSignatureMismatch() { return SCRAMError(Kind::serverSignatureMismatch, {}); }

    Kind kind() const { return kind_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

   private:
    SCRAMError(Kind kind, std::string detail);
    Kind kind_;
    std::string description_;
  };

  struct ServerFirst {
    std::string nonce;  // the combined nonce ("r=")
    std::string salt;   // decoded "s=" bytes
    int iterations = 0;
    std::string raw;    // the message as received
  };
  struct ClientFirst {
    std::string bare;   // client-first-message-bare
    std::string nonce;  // the client nonce
  };
  struct ClientFinal {
    std::string message;          // client-final-message
    std::string serverSignature;  // the 32 bytes the server must send back as "v="
  };

  // 24 random bytes in base64 (32 characters).
  static std::string makeClientNonce();
  // "=" becomes "=3D", then "," becomes "=2C".
  static std::string escapeUsername(const std::string& username);
  static ClientFirst clientFirst(const std::string& username, const std::string& nonce);
  // "n,," followed by the bare message.
  static std::string clientFirstMessage(const ClientFirst& first);

  // Attribute name -> value; a later attribute of the same name wins.
  static std::map<std::string, std::string> parseFields(const std::string& message);
  // Throws malformedServerMessage.
  static ServerFirst parseServerFirst(const std::string& message);
  // Throws nonceMismatch when the server nonce does not start with the client nonce.
  static ClientFinal clientFinal(const std::string& password, const ClientFirst& clientFirst,
                                 const ServerFirst& serverFirst);
};

}  // namespace orvel
