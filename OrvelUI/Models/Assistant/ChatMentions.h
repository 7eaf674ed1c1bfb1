#pragma once
// Mentions in chat messages. The composer writes a mention as "@{" + name + "}"; when the
// name is an artifact's title or a schema object's qualified name, the message shows it as
// a link "dizuvad-mention://artifact?id=<UUID>" or "dizuvad-mention://object?id=<object id>",
// and a click on such a link opens the artifact or object.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "OrvelPlatform/Uuid.h"
#include "OrvelUI/Models/Assistant/ArtifactMentionItem.h"

namespace orvel {

namespace ChatMentions {

inline constexpr const char* scheme = "dizuvad-mention";

using Candidates = std::function<std::vector<ArtifactMentionItem>(const std::string& query)>;

// The first candidate whose title or qualified name equals `name` without regard to case.
std::optional<ArtifactMentionItem> resolve(const std::string& name, const Candidates& candidates);

// The link a resolved mention becomes.
std::string url(const ArtifactMentionItem& item);

// The text with every resolvable token replaced by a Markdown link "[@name](url)"; tokens
// that resolve to nothing stay as they were typed.
std::string styledMarkdown(const std::string& text, const Candidates& candidates);

// What a clicked mention link opens: an artifact id or a schema object's id. Nothing for
// any other link, or a mention link that is malformed (no host, no "id" value, an
// artifact id that is not a UUID, an unknown host).
using Target = std::variant<Uuid, std::string>;
std::optional<Target> parseLink(const std::string& url);
bool isMentionLink(const std::string& url);

}  // namespace ChatMentions

}  // namespace orvel
