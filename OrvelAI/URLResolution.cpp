/*
 * Builds an absolute address from a base and a reference. resolve first refuses what it cannot
 * use, then splits both texts into Parts, picks each component from one or the other, and joins
 * them again with compose. Only a relative path passes through merge; the base's fragment is never
 * carried over.
 */
#include "OrvelAI/URLResolution.h"

#include <vector>

#include "OrvelPlatform/URLText.h"

namespace orvel::urlres {

namespace {

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Spaces, control characters and non-ASCII bytes are not in the set, so they must be
// percent-encoded beforehand; '%' is in it to let such escapes through.
bool isURICharacter(char c) {
  return isUnreserved(c) || std::string_view(":/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// The flags tell an empty component from an absent one: "a?" has a query that is empty and keeps
// its '?' in compose, while "a" has none.
struct Parts {
  std::string scheme, authority, path, query, fragment;
  bool hasAuthority = false, hasQuery = false, hasFragment = false;
};

// Splits a URI reference into its five components (RFC 3986, appendix B).
Parts split(std::string_view text) {
  Parts parts;
  const auto schemeEnd = text.find(':');
  const auto firstDelimiter = text.find_first_of("/?#");
  // A colon ends a scheme only if it comes before any '/', '?' or '#', so "v1/a:b" is a path
  // without a scheme.
  if (schemeEnd != std::string_view::npos && schemeEnd > 0 &&
      (firstDelimiter == std::string_view::npos || schemeEnd < firstDelimiter)) {
    parts.scheme = std::string(text.substr(0, schemeEnd));
    text.remove_prefix(schemeEnd + 1);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const auto end = text.find_first_of("/?#");
    parts.authority = std::string(text.substr(0, end));
    parts.hasAuthority = true;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
  // The fragment goes first because it may hold a '?': "p#a?b" has the fragment "a?b" and no
  // query.
  if (const auto hash = text.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(text.substr(hash + 1));
    parts.hasFragment = true;
    text = text.substr(0, hash);
  }
  if (const auto question = text.find('?'); question != std::string_view::npos) {
    parts.query = std::string(text.substr(question + 1));
    parts.hasQuery = true;
    text = text.substr(0, question);
  }
  parts.path = std::string(text);
  return parts;
}

// Works segment by segment with output as a stack: "/a/b/../c" pushes a and b, pops b, pushes c
// and gives "/a/c". A ".." with nothing left to pop is dropped, so "/../x" gives "/x". A final "."
// or ".." leaves a slash: "/a/b/.." gives "/a/".
std::string removeDotSegments(std::string_view input) {
  std::vector<std::string_view> output;
  const bool absolute = input.starts_with('/');
  std::string_view rest = absolute ? input.substr(1) : input;
  bool trailingSlash = false;
  while (true) {
    const auto slash = rest.find('/');
    const auto segment = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (segment == ".") {
      trailingSlash = last;
    } else if (segment == "..") {
      if (!output.empty()) output.pop_back();
      trailingSlash = last;
    } else {
      // Empty segments are kept too, which preserves a final slash: "/a/" is stored as "a" and "".
      output.push_back(segment);
      trailingSlash = false;
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (i > 0) result += '/';
    result += output[i];
  }
  if (trailingSlash && !result.ends_with('/')) result += '/';
  return result;
}

// The reference replaces whatever follows the base's last slash: "v1" gives "/api/v1" against
// "/api/" but "/v1" against "/api".
std::string merge(const Parts& base, std::string_view referencePath) {
  if (base.hasAuthority && base.path.empty()) return "/" + std::string(referencePath);
  const auto lastSlash = base.path.rfind('/');
  if (lastSlash == std::string::npos) return std::string(referencePath);
  return base.path.substr(0, lastSlash + 1) + std::string(referencePath);
}

std::string compose(const Parts& parts) {
  std::string text = parts.scheme + ":";
  if (parts.hasAuthority) text += "//" + parts.authority;
  text += parts.path;
  if (parts.hasQuery) text += "?" + parts.query;
  if (parts.hasFragment) text += "#" + parts.fragment;
  return text;
}

}  // namespace

std::optional<std::string> resolve(std::string_view base, std::string_view reference) {
  for (char c : reference)
    if (!isURICharacter(c)) return std::nullopt;
  const Parts baseParts = split(base);
  // The scheme is compared as written, so the base must have it in lower case.
  if ((baseParts.scheme != "http" && baseParts.scheme != "https") || !baseParts.hasAuthority ||
      baseParts.authority.empty())
    return std::nullopt;
  const Parts ref = split(reference);
  Parts target;
  // A reference with its own scheme is used whole, and nothing of the base enters the result.
  if (!ref.scheme.empty()) {
    target = ref;
    target.path = removeDotSegments(ref.path);
  } else {
    target.scheme = baseParts.scheme;
    if (ref.hasAuthority) {
      target.authority = ref.authority;
      target.hasAuthority = true;
      target.path = removeDotSegments(ref.path);
      target.query = ref.query;
      target.hasQuery = ref.hasQuery;
    } else {
      target.authority = baseParts.authority;
      target.hasAuthority = baseParts.hasAuthority;
      if (ref.path.empty()) {
        target.path = baseParts.path;
        target.query = ref.hasQuery ? ref.query : baseParts.query;
        target.hasQuery = ref.hasQuery || baseParts.hasQuery;
      } else {
        target.path = removeDotSegments(ref.path.starts_with('/') ? ref.path : merge(baseParts, ref.path));
        target.query = ref.query;
        target.hasQuery = ref.hasQuery;
      }
    }
    target.fragment = ref.fragment;
    target.hasFragment = ref.hasFragment;
  }
  if (target.path.empty() && target.hasAuthority) target.path = "/";
  return compose(target);
}

std::string queryValue(std::string_view text) { return url::percentEncoded(text); }

}  // namespace orvel::urlres
