#pragma once
// Address pieces of HTTP requests to a service: the host part of a root address, and caller
// texts placed into a path.
#include <optional>
#include <string>
#include <string_view>

namespace orvel::url {

// A host name, an IPv4 address or an IPv6 address (bare or in brackets) as it goes into
// a URL; none for anything that would change the address's shape (a scheme, a path, a
// user part, a space).
std::optional<std::string> hostForURL(std::string_view host);

// `text` with every byte outside the unreserved set (letters, digits, "-", ".", "_", "~")
// and outside `alsoKept` percent-encoded.
std::string percentEncoded(std::string_view text, std::string_view alsoKept = {});

// `text` as exactly one path segment: every byte outside the unreserved set (letters,
// digits, "-", ".", "_", "~") percent-encoded, "/" included. "." and ".." are encoded as
// well, since a client or server would otherwise resolve them as relative segments.
std::string pathSegment(std::string_view text);

}  // namespace orvel::url
