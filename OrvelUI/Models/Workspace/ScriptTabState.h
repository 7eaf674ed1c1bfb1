#pragma once
// What the four script tabs (SQL editor, document shell, vector and search query) have in
// common for the workspace: an id, a title, the script, a focus request and the links to
// a saved query and an artifact. Main actor; whoever changes a field emits `changed`.
#include <optional>
#include <string>

#include "OrvelPlatform/Signal.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

class ScriptTabState {
 public:
  explicit ScriptTabState(Uuid id, std::string title) : id(id), title(std::move(title)) {}
  virtual ~ScriptTabState() = default;
  ScriptTabState(const ScriptTabState&) = delete;
  ScriptTabState& operator=(const ScriptTabState&) = delete;

  // The script as UTF-8: the SQL, the shell script or the JSON body.
  virtual std::string script() const = 0;
  // Its length in UTF-16 units, as the text view counts it.
  virtual std::size_t scriptUTF16Length() const = 0;

  const Uuid id;
  std::string title;
  std::optional<Uuid> savedQueryID;
  std::optional<Uuid> artifactID;
  bool pendingFocus = false;  // the editor takes the keyboard focus when next shown

  Signal<> changed;
};

}  // namespace orvel
