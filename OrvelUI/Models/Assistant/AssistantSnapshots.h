#pragma once
// Read-only views of the window that the assistant's tools are handed: the tools' own
// types, filled in by the workspace model.
#include "OrvelAI/TabSnapshots.h"
#include "OrvelAI/UIGraphToolExecutor.h"
