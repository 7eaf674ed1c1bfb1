/*
 * Splits a MongoDB connection string into host, port, credentials, database and options, or
 * returns the text of the first problem found. parse() cuts the string into an authority and a
 * tail, then reads credentials, hosts, path and options in that order, with hostPort() handling
 * one host at a time. Percent-encoding is decoded only after the cuts, so an encoded separator
 * stays part of its value. Nothing partial is returned: one bad piece fails the whole string.
 */
#include "OrvelUI/Models/Connection/MongoConnectionURI.h"

#include <cctype>
#include <charconv>

namespace orvel {
namespace {

// "%2F" gives 47, the character '/'. A '%' without two hex digits after it, as in "50%" or "%4",
// makes the whole text invalid, and '+' is kept as it is.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return std::nullopt;
    int value = 0;
    std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    out.push_back(static_cast<char>(value));
    i += 2;
  }
  return out;
}

std::optional<int> portNumber(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) return std::nullopt;
  return value;
}

// The port stays none when not written, which lets parse() tell "db" from "db:27017" and refuse
// only the second in an SRV string.
struct HostPort {
  std::string host;
  std::optional<int> port;
};

// "host", "host:port", "[v6]" or "[v6]:port".
std::variant<HostPort, std::string> hostPort(std::string_view text) {
  HostPort result;
  std::optional<std::string_view> portText;
  if (text.starts_with('[')) {
    auto close = text.find(']');
    if (close == std::string_view::npos) return "Unclosed bracket in host " + std::string(text);
    // For "[::1]:27018" the bracket closes at index 4, so the host is "::1" and the text after it
    // is ":27018".
    result.host = std::string(text.substr(1, close - 1));
    auto after = text.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return "Unexpected text after host " + std::string(text);
      portText = after.substr(1);
    }
  } else {
    auto colon = text.find(':');
    // The first and last colon differ only when there are several; with no colon both searches
    // give npos.
    if (colon != text.rfind(':')) return "Write the IPv6 address " + std::string(text) + " in brackets";
    result.host = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) portText = text.substr(colon + 1);
  }
  if (result.host.empty()) return std::string("Missing host");
  // A colon with nothing after it, as in "db:", still sets portText, so it is refused as an
  // invalid port.
  if (portText) {
    auto port = portNumber(*portText);
    if (!port) return "Invalid port \"" + std::string(*portText) + "\" (use 1 to 65535)";
    result.port = port;
  }
  return result;
}

bool isTrue(std::string_view v) { return v == "true" || v == "1"; }

}  // namespace

std::variant<MongoConnectionURI::ParsedFields, std::string> MongoConnectionURI::parse(std::string_view uri) {
  constexpr std::string_view plain = "mongodb://", srv = "mongodb+srv://";
  bool isSRV = uri.starts_with(srv);
  if (!isSRV && !uri.starts_with(plain)) return std::string("A connection string starts with mongodb:// or mongodb+srv://");
  std::string_view rest = uri.substr(isSRV ? srv.size() : plain.size());

  ParsedFields fields;
  // The credentials end at the last '@' before the path, so a password may hold '@' only encoded.
  auto pathStart = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, pathStart);
  std::string_view tail = pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view credentials = authority.substr(0, at);
    authority = authority.substr(at + 1);
    // The first colon splits the pair, so "ann:b:c" gives the user "ann" and the password "b:c".
    // Without a colon the password stays unset.
    auto colon = credentials.find(':');
    auto user = percentDecoded(credentials.substr(0, colon));
    if (!user) return std::string("Invalid percent-encoding in the user name");
    if (!user->empty()) fields.username = *user;
    if (colon != std::string_view::npos) {
      auto password = percentDecoded(credentials.substr(colon + 1));
      if (!password) return std::string("Invalid percent-encoding in the password");
      fields.password = *password;
    }
  }
  if (authority.empty()) return std::string("Missing host");

  std::size_t start = 0;
  bool first = true;
  // The comparison includes the end itself, so a trailing comma yields one more, empty host and
  // the string fails with "Missing host".
  while (start <= authority.size()) {
    auto comma = authority.find(',', start);
    if (comma == std::string_view::npos) comma = authority.size();
    auto parsed = hostPort(authority.substr(start, comma - start));
    if (auto* problem = std::get_if<std::string>(&parsed)) return *problem;
    const auto& hp = std::get<HostPort>(parsed);
    if (isSRV && hp.port) return std::string("A mongodb+srv:// string names its host without a port");
    if (first) {
      fields.host = hp.host;
      fields.port = hp.port.value_or(27017);
      first = false;
    } else {
      // hostPort() strips the brackets from an IPv6 address; they go back on here, or the appended
      // port could not be told apart.
      bool bracket = hp.host.find(':') != std::string::npos;
      std::string host = bracket ? "[" + hp.host + "]" : hp.host;
      fields.additionalHosts.push_back(host + ":" + std::to_string(hp.port.value_or(27017)));
    }
    start = comma + 1;
  }
  if (isSRV && !fields.additionalHosts.empty()) return std::string("A mongodb+srv:// string names one host");
  // Set before the options are read, so a tls or ssl option in the string replaces it.
  if (isSRV) fields.tlsMode = TLSMode::require;

  if (tail.starts_with('/')) {
    tail.remove_prefix(1);
    auto query = tail.find('?');
    auto database = percentDecoded(tail.substr(0, query));
    if (!database) return std::string("Invalid percent-encoding in the database name");
    if (!database->empty()) fields.database = *database;
    tail = query == std::string_view::npos ? std::string_view{} : tail.substr(query);
  }
  std::optional<std::string> authSource;
  if (tail.starts_with('?')) {
    tail.remove_prefix(1);
    std::size_t from = 0;
    // Stops at the end, so a trailing '&' adds no option.
    while (from < tail.size()) {
      auto amp = tail.find('&', from);
      if (amp == std::string_view::npos) amp = tail.size();
      std::string_view option = tail.substr(from, amp - from);
      auto equals = option.find('=');
      std::string key(option.substr(0, equals));
      for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Decoded before the key is looked at, so bad encoding fails the string even in an option
      // that is otherwise ignored.
      auto value = percentDecoded(equals == std::string_view::npos ? std::string_view{} : option.substr(equals + 1));
      if (!value) return "Invalid percent-encoding in the option " + key;
      if (key == "tls" || key == "ssl") {
        fields.tlsMode = isTrue(*value) ? TLSMode::require : TLSMode::disable;
      } else if (key == "replicaset") {
        if (!value->empty()) fields.replicaSet = *value;
      } else if (key == "authsource") {
        if (!value->empty()) authSource = *value;
      }
      from = amp + 1;
    }
  }
  // The authentication database is kept apart: the database in the path stays the one browsed.
  fields.authSource = authSource;
  return fields;
}

}  // namespace orvel
