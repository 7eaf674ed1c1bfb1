#pragma once
// Trace lines of the tunnel and its glue, written to standard error when
// DIZUVAD_TUNNEL_DEBUG is present in the environment (any value, even empty).
#include <string_view>

namespace orvel {

bool tunnelTracingEnabled();
// Writes "[tunnel] " + text + LF when tracing is on; the environment is read each time.
void tunnelTrace(std::string_view text);

}  // namespace orvel
