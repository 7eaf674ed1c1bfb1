#pragma once
// Resolving the client's endpoint paths against the service's base address (RFC 3986,
// section 5.2) and escaping values put into a query.
#include <optional>
#include <string>
#include <string_view>

namespace orvel::urlres {

// The reference resolved against `base`; none when either is not a usable URI (an
// absolute http(s) base, a reference of URI characters only).
std::optional<std::string> resolve(std::string_view base, std::string_view reference);

// Percent-encodes everything but the unreserved characters, so that a value can never
// end its query member or add another.
std::string queryValue(std::string_view text);

}  // namespace orvel::urlres
