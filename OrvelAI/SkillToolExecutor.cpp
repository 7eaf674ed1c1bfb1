/*
 * Scans the skills directory until one scan succeeds, then answers tool calls, ranking requests
 * and tool specs from copies of that mutex-guarded result. A SKILL.md passes from the UTF-8 check
 * through the front-matter parser and the name checks to the sorted list; a rejected one is logged
 * and left out without stopping the scan. Loading goes by exact skill name, whether it comes as
 * the argument of load_skill or inside a "skill:" tool name. Edits made on disk after the
 * successful scan are not seen by the same executor.
 */
#include "OrvelAI/SkillToolExecutor.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "OrvelAI/AIText.h"
#include "OrvelAI/CapabilityRules.h"
#include "OrvelAI/ToolJSON.h"
#include "OrvelCore/DiagnosticLog.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

using json = nlohmann::json;

namespace {

const char* const kNoArguments = R"({"type":"object","properties":{}})";

// u_charType puts a tab in the control category, so it needs its own test; line feeds are controls
// too and therefore do not count as blank.
bool isBlankCodePoint(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// Spaces, tabs and the other Unicode space separators dropped at both ends; line breaks kept.
std::string trimmedBlanks(std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0, end = length;
  while (start < end) {
    UChar32 c;
    std::int32_t next = start;
    U8_NEXT(text.data(), next, end, c);
    // U8_NEXT sets c negative on ill-formed bytes, which ends the trimming and leaves them in the
    // text.
    if (c < 0 || !isBlankCodePoint(c)) break;
    start = next;
  }
  while (end > start) {
    UChar32 c;
    std::int32_t previous = end;
    U8_PREV(text.data(), start, previous, c);
    if (c < 0 || !isBlankCodePoint(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// A final line feed yields one more empty line, and empty text yields a single empty line, so the
// result is never empty.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    auto feed = text.find('\n', start);
    lines.push_back(text.substr(start, feed == std::string::npos ? std::string::npos : feed - start));
    if (feed == std::string::npos) return lines;
    start = feed + 1;
  }
}

void logSkipped(const std::filesystem::path& folder, const std::string& reason) {
  DiagnosticLog::shared().event("skill skipped", "folder=" + folder.filename().string() + " reason=" + reason);
}

}  // namespace

SkillParseError::SkillParseError(Kind kind, std::string field)
    : std::runtime_error(kind == Kind::missingField ? "missingField(" + field + ")" : "missingDelimiters"),
      kind_(kind),
      field_(std::move(field)) {}

Skill parseSkillFile(const std::string& text) {
  const auto lines = linesOf(text);
  if (lines.empty() || lines[0] != "---") throw SkillParseError::missingDelimiters();
  auto closing = std::find(lines.begin() + 1, lines.end(), "---");
  if (closing == lines.end()) throw SkillParseError::missingDelimiters();
  std::map<std::string, std::string> fields;
  for (auto line = lines.begin() + 1; line != closing; ++line) {
    auto colon = line->find(':');
    if (colon == std::string::npos) continue;
    // Only the first colon splits, so "description: joins: a guide" gives the value "joins: a
    // guide". A repeated key keeps its last value, and "name:" stores an empty string that still
    // counts as present below.
    fields[trimmedBlanks(std::string_view(*line).substr(0, colon))] = trimmedBlanks(std::string_view(*line).substr(colon + 1));
  }
  if (!fields.contains("name")) throw SkillParseError::missingField("name");
  if (!fields.contains("description")) throw SkillParseError::missingField("description");
  std::string body;
  for (auto line = closing + 1; line != lines.end(); ++line) body += (line == closing + 1 ? "" : "\n") + *line;
  return Skill{fields["name"], fields["description"], std::string(aitext::trimmed(body))};
}

SkillToolExecutor::SkillToolExecutor(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::string SkillToolExecutor::contentHash(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // Read as unsigned char because a signed byte above 0x7f would be sign-extended when widened to
  // 64 bits and change the hash. The multiplication wraps modulo 2^64, as the algorithm expects.
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  std::ostringstream out;
  out << std::hex << hash;
  return out.str();
}

std::vector<SkillToolExecutor::Discovered> SkillToolExecutor::discovered() {
  // Held during the disk scan as well, so simultaneous first callers wait for one result. The
  // mutex is not recursive: code running under it must not call discovered() again.
  std::lock_guard lock(mutex_);
  if (cachedSkills_) return *cachedSkills_;
  std::error_code error;
  std::vector<std::filesystem::path> folders;
  // The error_code overloads report failure instead of throwing. An error part way through also
  // drops the folders collected so far, so a partial list is never cached.
  for (std::filesystem::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error))
    folders.push_back(it->path());
  if (error) return {};  // no folder yet: looked for again next time
  // Folder-name order, so that which of two equally named skills is kept never varies.
  std::sort(folders.begin(), folders.end());
  std::vector<Discovered> skills;
  std::set<std::string> names;
  for (const auto& folder : folders) {
    std::ifstream file(folder / "SKILL.md", std::ios::binary);
    if (!file) continue;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // One skill with ill-formed text would make the JSON writer throw, and list_skills would then
    // answer with the "{}" fallback instead of the list.
    if (!unicode::isValidUTF8(text)) {
      logSkipped(folder, "not UTF-8");
      continue;
    }
    Skill skill;
    try {
      skill = parseSkillFile(text);
    } catch (const SkillParseError& parseError) {
      logSkipped(folder, parseError.what());
      continue;
    }
    // A name that cannot be a tool name would spoil every turn it is offered in.
    if (!capability::isValidDynamicName("skill:" + skill.name)) {
      logSkipped(folder, "invalid name");
      continue;
    }
    if (!names.insert(skill.name).second) {
      logSkipped(folder, "duplicate name " + skill.name);
      continue;
    }
    // The hash covers the whole file text, so a body edit alters it even when name and description
    // stay the same.
    skills.push_back({std::move(skill), contentHash(text)});
  }
  std::stable_sort(skills.begin(), skills.end(),
                   [](const Discovered& a, const Discovered& b) { return a.skill.name < b.skill.name; });
  // An empty but readable folder is cached as well: the optional is then set and holds an empty
  // vector.
  cachedSkills_ = skills;
  return skills;
}

std::vector<Skill> SkillToolExecutor::discover() {
  std::vector<Skill> skills;
  for (auto& entry : discovered()) skills.push_back(std::move(entry.skill));
  return skills;
}

std::vector<SkillRankInput> SkillToolExecutor::skillsForRanking() {
  std::vector<SkillRankInput> inputs;
  for (const auto& entry : discovered()) inputs.push_back({entry.skill.name, entry.skill.description, entry.hash});
  return inputs;
}

std::optional<AIToolSpec> SkillToolExecutor::skillToolSpec(const std::string& name) {
  for (const auto& entry : discovered())
    if (entry.skill.name == name) return AIToolSpec{"skill:" + name, entry.skill.description, kNoArguments};
  return std::nullopt;
}

std::vector<AIToolSpec> SkillToolExecutor::toolSpecs() const {
  return {{"list_skills",
           "List all installed skills as {name, description}. Skills are user-authored instruction snippets you can "
           "load for guidance.",
           kNoArguments},
          {"load_skill", "Return the full markdown body of the named skill to use as guidance for the next steps.",
           R"({"type":"object","properties":{"name":{"type":"string"}},"required":["name"]})"}};
}

ToolOutcome SkillToolExecutor::load(const std::optional<std::string>& name) {
  if (!name || aitext::isBlank(*name)) return ToolOutcome::failed("load_skill requires 'name'");
  for (const auto& entry : discovered())
    if (entry.skill.name == *name)
      return ToolOutcome::ok(tooljson::compact(json{{"name", entry.skill.name}, {"body", entry.skill.body}}));
  return ToolOutcome::failed("No skill named '" + *name + "'");
}

ToolOutcome SkillToolExecutor::execute(const AIToolCall& call) {
  // The six characters of "skill:" are cut off, so "skill:joins" loads "joins" without reading any
  // argument.
  if (call.name.starts_with("skill:")) return load(call.name.substr(6));
  if (call.name == "list_skills") {
    json list = json::array();
    for (const auto& entry : discovered())
      list.push_back({{"name", entry.skill.name}, {"description", entry.skill.description}});
    return ToolOutcome::ok(tooljson::compact(json{{"skills", list}}));
  }
  if (call.name == "load_skill") return load(tooljson::argument(call, "name"));
  return ToolOutcome::failed(tooljson::unknownTool(call.name));
}

// The lease is checked again after the work because it may lapse meanwhile; the finished outcome
// is then dropped and the call reported as denied.
ToolOutcome SkillToolExecutor::execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) {
  if (!lease || !lease->isValid()) return ToolOutcome::denied();
  auto outcome = execute(call);
  return lease->isValid() ? outcome : ToolOutcome::denied();
}

}  // namespace orvel
