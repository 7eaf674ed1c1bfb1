/*
 * Turns the danger level of one write into a yes or no and passes it to the caller's callback. The
 * safe level is answered yes at once; the other two kinds ask through AlertDangerConfirmer, with a
 * warning sentence chosen by the reason and a shortened preview of the command. Both questions
 * return their result directly, so the callback runs before confirm returns.
 */
#include "OrvelUI/Views/DataSource/AlertDataSourceWriteConfirmer.h"

#include "OrvelCore/EditorText.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Views/Common/AlertDangerConfirmer.h"

namespace orvel {

std::string AlertDataSourceWriteConfirmer::message(DataSourceDangerReason reason) {
  switch (reason) {
    case DataSourceDangerReason::deleteWithoutFilter:
      return "This deletes every document/point in the collection \xE2\x80\x94 there is no filter.";
    case DataSourceDangerReason::updateWithoutFilter:
      return "This updates every document in the collection \xE2\x80\x94 there is no filter.";
    case DataSourceDangerReason::dropCollection: return "This permanently removes the collection and all its documents.";
    case DataSourceDangerReason::dropIndex:
      return "This drops an index \xE2\x80\x94 queries relying on it may slow down until it's recreated.";
    case DataSourceDangerReason::writeOnProduction: return "Write on a PRODUCTION connection.";
  }
  return {};
}

std::string AlertDataSourceWriteConfirmer::shortened(const std::string& preview) {
  constexpr std::size_t shown = 800;
  // Counting graphemes instead of bytes keeps an accented letter or an emoji whole at the cut: 801
  // characters give the first 800 and the ellipsis, while exactly 800 come back unchanged.
  auto characters = editortext::graphemes(unicode::toUTF16(preview));
  if (characters.size() <= shown) return preview;
  std::u16string kept;
  for (std::size_t i = 0; i < shown; ++i) kept += characters[i];
  return unicode::toUTF8(kept) + "\xE2\x80\xA6";
}

void AlertDataSourceWriteConfirmer::confirm(const DataSourceDangerLevel& level, const std::string& preview,
                                            std::function<void(bool)> answer) {
  // Stays false for a kind that no case handles, so such a write is refused.
  bool yes = false;
  switch (level.kind) {
    case DataSourceDangerLevel::Kind::safe: yes = true; break;
    case DataSourceDangerLevel::Kind::confirm:
      yes = AlertDangerConfirmer::askToRun(message(level.reason), shortened(preview));
      break;
    case DataSourceDangerLevel::Kind::typedConfirm:
      yes = AlertDangerConfirmer::askForTypedName(
          level.objectName, message(level.reason),
          "Type \xE2\x80\x9C" + level.objectName + "\xE2\x80\x9D to confirm.\n\n" + shortened(preview));
      break;
  }
  if (answer) answer(yes);
}

}  // namespace orvel
