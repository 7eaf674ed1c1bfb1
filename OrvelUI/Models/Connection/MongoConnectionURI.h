#pragma once
// Reads a MongoDB connection string ("mongodb://user:pass@host1:port,host2/db?options")
// into the fields of the connection form. The string itself is never stored: it may hold
// a password.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

struct MongoConnectionURI {
  struct ParsedFields {
    std::string host;
    int port = 27017;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> database;
    std::optional<TLSMode> tlsMode;
    std::vector<std::string> additionalHosts;  // "host:port" after the first
    std::optional<std::string> replicaSet;
    std::optional<std::string> authSource;  // the authentication database (authSource=)

    bool operator==(const ParsedFields&) const = default;
  };

  // The fields, or the text that says what is wrong with the string.
  static std::variant<ParsedFields, std::string> parse(std::string_view uri);
};

}  // namespace orvel
