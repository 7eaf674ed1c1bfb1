/*
 * Passes identifiers to quoteDoubling with the double quote on both sides; limitClause ignores its
 * count.
 */
#include "OrvelDriverDynamoDB/PartiQLDialect.h"

namespace orvel {

std::string PartiQLDialect::quoteIdentifier(std::string_view identifier) const {
  return quoteDoubling(identifier, '"', '"');
}

std::string PartiQLDialect::limitClause(long long) const { return ""; }

}  // namespace orvel
