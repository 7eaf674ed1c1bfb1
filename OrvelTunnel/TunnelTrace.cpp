#include "OrvelTunnel/TunnelTrace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvel {

bool tunnelTracingEnabled() { return std::getenv("DIZUVAD_TUNNEL_DEBUG") != nullptr; }

void tunnelTrace(std::string_view text) {
  if (!tunnelTracingEnabled()) return;
  std::string line = "[tunnel] ";
  line.append(text);
  line.push_back('\n');
  // One write per line so lines from several tunnels never interleave mid-line.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace orvel
