#pragma once

namespace orvel {

// Registers every driver in the registry of its family, once, before any window exists.
void registerAllDrivers();

}  // namespace orvel
