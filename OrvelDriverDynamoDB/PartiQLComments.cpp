/*
 * Loops because white space and comments can alternate in any number, and returns a view into the
 * caller's text.
 */
#include "OrvelDriverDynamoDB/PartiQLComments.h"

#include "OrvelDriverDynamoDB/UnicodeSpace.h"

namespace orvel::dynamodb {

std::string_view withoutLeadingComments(std::string_view text) {
  while (true) {
    text.remove_prefix(leadingWhiteSpaceLength(text));
    if (text.starts_with("--")) {
      const auto end = text.find('\n');
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    } else if (text.starts_with("/*")) {
      const auto end = text.find("*/", 2);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
    } else {
      return text;
    }
  }
}

}  // namespace orvel::dynamodb
