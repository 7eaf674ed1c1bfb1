// The field rules that the strict stream contracts apply to each member.
#include <nlohmann/json.hpp>

#include "OrvelAI/AIEvent.h"
#include "OrvelAI/AIText.h"

namespace orvel {

namespace {

bool isTokenCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Empty text passes, so callers check the length themselves.
bool isTokenText(std::string_view text) {
  for (char c : text)
    if (!isTokenCharacter(c)) return false;
  return true;
}

// "<marker>.<id of 1..32>.<body of 64..65536>", both parts from the token alphabet.
bool isVersionedToken(std::string_view text, std::string_view marker) {
  // Cheap length bounds before the text is searched; for "v1" the maximum is 2 + 1 + 32 + 1 +
  // 65536 = 65572 bytes. The limits of each part are checked at the end.
  const std::size_t minimum = marker.size() + 1 + 1 + 1 + 64 - 1, maximum = marker.size() + 1 + 32 + 1 + 65536;
  if (text.size() < minimum || text.size() > maximum) return false;
  const auto firstDot = text.find('.');
  if (firstDot == std::string_view::npos) return false;
  const auto secondDot = text.find('.', firstDot + 1);
  if (secondDot == std::string_view::npos || text.find('.', secondDot + 1) != std::string_view::npos) return false;
  const auto head = text.substr(0, firstDot);
  const auto id = text.substr(firstDot + 1, secondDot - firstDot - 1);
  const auto body = text.substr(secondDot + 1);
  return head == marker && id.size() >= 1 && id.size() <= 32 && body.size() >= 64 && body.size() <= 65536 &&
         isTokenText(id) && isTokenText(body);
}

}  // namespace

// The limit counts bytes, not characters. A missing member, null, another type, an overlong text
// and a blank one all give nullopt, so the caller cannot tell them apart.
std::optional<std::string> AIEvent::boundedNonblankString(const nlohmann::json* member, std::size_t maxBytes) {
  if (!member || !member->is_string()) return std::nullopt;
  const auto& text = member->get_ref<const std::string&>();
  if (text.size() > maxBytes || aitext::isBlank(text)) return std::nullopt;
  return text;
}

// Empty and blank text is accepted here, but a missing or null member is refused, unlike in
// nullableBoundedString.
std::optional<std::string> AIEvent::boundedOptionalString(const nlohmann::json* member, std::size_t maxBytes) {
  if (!member || !member->is_string()) return std::nullopt;
  const auto& text = member->get_ref<const std::string&>();
  if (text.size() > maxBytes) return std::nullopt;
  return text;
}

// Two levels of answer: an empty outer optional means the member is refused, while a set outer one
// with an empty inner one means it is absent or null.
std::optional<std::optional<std::string>> AIEvent::nullableBoundedString(const nlohmann::json* member,
                                                                         std::size_t maxBytes) {
  // Returning std::nullopt here would empty the outer optional and turn an allowed null into a
  // refusal.
  if (!member || member->is_null()) return std::optional<std::string>();
  if (!member->is_string()) return std::nullopt;
  const auto& text = member->get_ref<const std::string&>();
  if (text.size() > maxBytes) return std::nullopt;
  return std::optional<std::string>(text);
}

std::optional<std::int64_t> AIEvent::jsonInt64(const nlohmann::json* member) {
  if (!member) return std::nullopt;
  // is_number_integer is true for unsigned values too, and the JSON parser stores non-negative
  // integers as unsigned, so both representations are handled. 9223372036854775807 passes, and one
  // more is refused by the range check.
  if (member->is_number_integer() && !member->is_number_unsigned()) return member->get<std::int64_t>();
  if (member->is_number_unsigned()) {
    const auto value = member->get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(value);
  }
  return std::nullopt;  // fractions, exponents, Booleans, strings, null, out of range
}

std::optional<bool> AIEvent::strictBool(const nlohmann::json* member) {
  if (!member || !member->is_boolean()) return std::nullopt;
  return member->get<bool>();
}

bool AIEvent::isSHA256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<std::optional<std::string>> AIEvent::nullableSHA256Hex(const nlohmann::json* member) {
  if (!member || member->is_null()) return std::optional<std::string>();
  // The type test must come first: get_ref throws on a member that is not a string.
  if (!member->is_string() || !isSHA256Hex(member->get_ref<const std::string&>())) return std::nullopt;
  return std::optional<std::string>(member->get<std::string>());
}

bool AIEvent::isControlToken(std::string_view text) { return text.size() == 32 && isTokenText(text); }

// The marker keeps the two kinds apart: a token starting "rr1." fails here, and one starting "v1."
// fails in isReportReadyToken.
bool AIEvent::isInteractionResumeToken(std::string_view text) { return isVersionedToken(text, "v1"); }

bool AIEvent::isReportReadyToken(std::string_view text) { return isVersionedToken(text, "rr1"); }

}  // namespace orvel
