#pragma once
// Registers the cup item and the finish money stack with the engine's reflection. Safe to call
// more than once; registerGameTypes() calls it.
namespace chainrunner {

void registerItemTypes();

} // namespace chainrunner
