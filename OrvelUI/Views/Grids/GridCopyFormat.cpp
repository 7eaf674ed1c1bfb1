/*
 * Maps each copy format to its localized menu title; a value outside the enum's four cases yields
 * an empty string.
 */
#include "OrvelUI/Views/Grids/GridCopyFormat.h"

#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

QString title(GridCopyFormat format) {
  switch (format) {
    case GridCopyFormat::csv: return L("Copy as CSV");
    case GridCopyFormat::json: return L("Copy as JSON");
    case GridCopyFormat::markdown: return L("Copy as Markdown");
    case GridCopyFormat::sqlInsert: return L("Copy as SQL INSERT");
  }
  return {};
}

}  // namespace orvel
