#pragma once
#include <QString>
#include <string>
#include <vector>

#include "OrvelAI/MCPProtocol.h"

namespace orvel {

// The words and symbol a tool's row shows for its wire name.
struct AIToolDisplay {
  // The table's label, or the name itself for a tool the table does not know.
  static QString label(const std::string& name);
  // A tool server's tool as the user knows it, "<tool> on <the server's name>" (the server's
  // id when the list does not name it); any other tool as label(name) gives it.
  static QString label(const std::string& name, const std::vector<MCPServerManifest>& servers);
  // The name the allow-list gives the server, or its id.
  // The line under the transcript while a call runs: a built-in tool by what it does, as
  // its row says it ("Running SQL…"), another by its name (and its server's).
  static QString runningLine(const std::string& name, const std::vector<MCPServerManifest>& servers);
  static QString serverName(const std::string& serverID, const std::vector<MCPServerManifest>& servers);
  // The table's symbol name, or "gearshape".
  static QString systemImage(const std::string& name);
};

}  // namespace orvel
