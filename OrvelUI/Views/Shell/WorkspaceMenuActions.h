#pragma once
// The record lives with the models, so that the palette's catalogue is built without Qt.
#include "OrvelUI/Models/Commands/WorkspaceMenuActions.h"
