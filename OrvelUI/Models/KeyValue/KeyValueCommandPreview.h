#pragma once
// The command text that one key-value write sends, for the user to read before and while
// it is made. The connection builds its commands from the change set itself; this text is
// never parsed or sent.
#include <string>

#include "OrvelKeyValueKit/KeyValueModel.h"

namespace orvel {

namespace KeyValueCommandPreview {

// The command word, then each argument after one space. Keys, values, fields and members
// are quoted (quotedForDisplay), so an argument with spaces, quotes or raw bytes reads
// unambiguously; times to live are whole seconds truncated toward zero, scores as
// scoreText writes them. A time to live with no whole-second form (not finite, beyond
// the 64-bit range) is written as the number it is, which the connection refuses.
// Pure: any thread, any input.
std::string render(const KeyValueChangeSet& change);

}  // namespace KeyValueCommandPreview

}  // namespace orvel
