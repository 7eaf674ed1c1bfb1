// The composer's two palettes, read from the draft: slash commands while the draft starts
// with "/" and holds no space, mentions while the last "@" starts a word that reaches the
// end of the draft.
#include "OrvelCore/EditorText.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/Assistant/AIPanelController.h"

namespace orvel {

std::optional<std::string> AIPanelController::commandQuery() const {
  if (draft_.empty() || draft_.front() != '/') return std::nullopt;
  std::string rest = draft_.substr(1);
  // Only a space ends the query; tabs and line breaks stay in it.
  if (rest.find(' ') != std::string::npos) return std::nullopt;
  return rest;
}

std::vector<ChatCommand> AIPanelController::matchingCommands() const {
  return ChatCommands::matching(commandQuery().value_or(std::string()));
}

std::optional<std::string> AIPanelController::artifactMentionQuery() const {
  const std::u16string text = unicode::toUTF16(draft_);
  const auto at = text.rfind(u'@');
  if (at == std::u16string::npos) return std::nullopt;
  // White space is BMP-only, so UTF-16 units can be tested one by one.
  if (at > 0 && !editortext::isWhiteSpace(text[at - 1])) return std::nullopt;
  const std::u16string rest = text.substr(at + 1);
  for (char16_t unit : rest)
    if (editortext::isWhiteSpace(unit)) return std::nullopt;
  return unicode::toUTF8(rest);
}

std::vector<ArtifactMentionItem> AIPanelController::matchingMentions() const {
  auto query = artifactMentionQuery();
  if (!query || !callbacks_.mentionCandidates) return {};
  return callbacks_.mentionCandidates(*query);
}

}  // namespace orvel
