#pragma once
// The grid callbacks every host of an edit state wires the same way: staged values drawn
// over the buffer's, staged deletions faded, and typed text, NULLs and deletions staged.
#include <memory>

#include "OrvelUI/Models/Grids/ResultEditState.h"
#include "OrvelUI/Views/Grids/DataGridOptions.h"

namespace orvel {

void addStagingCallbacks(DataGridOptions& options, const std::weak_ptr<ResultEditState>& edits);

}  // namespace orvel
