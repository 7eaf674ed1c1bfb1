/*
 * Turns mention tokens in chat text into Markdown links and reads such a link back when it is
 * clicked. On the way out, styledMarkdown() finds each token, resolve() looks its name up among
 * the candidates and url() builds the address with a percent-encoded id. On the way back,
 * parseLink() splits the address, decodes the id and picks the target type from the host. Both
 * directions must agree on the scheme, the two host names and the "id" parameter. No state is kept
 * between calls apart from the compiled pattern.
 */
#include "OrvelUI/Models/Assistant/ChatMentions.h"

#include <cctype>
#include <regex>

#include "OrvelPlatform/URLText.h"

namespace orvel::ChatMentions {
namespace {

// Works byte by byte. The cast to unsigned char is required because std::tolower is undefined for
// the negative values a plain char can have.
std::string lowered(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Query values keep letters, digits and the characters a query allows; everything else,
// and the separators "&", "=", "+" and "#", is percent-encoded.
std::string encodeQueryValue(const std::string& value) { return url::percentEncoded(value, "!$'()*,;:@/?"); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes percent-encoding: "%41" gives 4 * 16 + 1 = 65, the letter "A". A "%" without two hex
// digits after it fails the whole text. A "+" stays a plus, which fits encodeQueryValue(), where a
// plus is written as an escape.
std::optional<std::string> decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The iterator in styledMarkdown() keeps a pointer to the pattern, so it has to outlive the loop;
// the static also compiles it just once. The name needs at least one character and cannot contain
// braces.
const std::regex& mentionPattern() {
  static const std::regex pattern(R"(@\{([^{}]+)\})");
  return pattern;
}

}  // namespace

std::optional<ArtifactMentionItem> resolve(const std::string& name, const Candidates& candidates) {
  if (!candidates) return std::nullopt;
  const std::string wanted = lowered(name);
  // The provider gets the name as typed and may return loose matches; the comparison below accepts
  // only a full match.
  for (auto& item : candidates(name))
    if (lowered(item.name()) == wanted) return item;
  return std::nullopt;
}

std::string url(const ArtifactMentionItem& item) {
  if (auto artifact = item.artifactValue())
    return std::string(scheme) + "://artifact?id=" + encodeQueryValue(artifact->id.uppercaseString());
  // An item without an artifact is dereferenced as an object, so it must hold one.
  return std::string(scheme) + "://object?id=" + encodeQueryValue(item.objectValue()->id());
}

std::string styledMarkdown(const std::string& text, const Candidates& candidates) {
  std::string result;
  std::size_t cursor = 0;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), mentionPattern()); match != std::sregex_iterator();
       ++match) {
    const auto start = static_cast<std::size_t>(match->position(0));
    result.append(text, cursor, start - cursor);
    const std::string name = (*match)[1].str();
    if (auto item = resolve(name, candidates))
      result += "[@" + name + "](" + url(*item) + ")";
    else
      result += match->str(0);
    // The cursor marks the end of the text already copied. In "a @{b} c" the match starts at 2 and
    // is 4 long, so "a " is copied first, the cursor moves to 6 and " c" is left for the final
    // append.
    cursor = start + static_cast<std::size_t>(match->length(0));
  }
  result.append(text, cursor, std::string::npos);
  return result;
}

bool isMentionLink(const std::string& url) { return url.starts_with(std::string(scheme) + ":"); }

std::optional<Target> parseLink(const std::string& url) {
  const std::string prefix = std::string(scheme) + "://";
  if (!url.starts_with(prefix)) return std::nullopt;
  const std::string rest = url.substr(prefix.size());
  const auto hostEnd = rest.find_first_of("/?#");
  const std::string host = rest.substr(0, hostEnd);
  if (host.empty() || hostEnd == std::string::npos) return std::nullopt;
  const auto queryStart = rest.find('?', hostEnd);
  if (queryStart == std::string::npos) return std::nullopt;
  std::string query = rest.substr(queryStart + 1);
  query = query.substr(0, query.find('#'));
  std::optional<std::string> id;
  // Stops at the first "id". The bound is inclusive so that an empty last item is still visited;
  // at = end + 1 then passes the size and ends the loop.
  for (std::size_t at = 0; at <= query.size() && !id;) {
    const auto end = std::min(query.find('&', at), query.size());
    const std::string item = query.substr(at, end - at);
    const auto equals = item.find('=');
    if (item.substr(0, equals) == "id" && equals != std::string::npos) {
      id = decode(item.substr(equals + 1));
      if (!id) return std::nullopt;
    } else if (item == "id") {
      return std::nullopt;
    }
    at = end + 1;
  }
  if (!id || id->empty()) return std::nullopt;
  if (host == "artifact") {
    if (auto uuid = Uuid::parse(*id)) return Target(*uuid);
    return std::nullopt;
  }
  if (host == "object") return Target(*id);
  return std::nullopt;
}

}  // namespace orvel::ChatMentions
