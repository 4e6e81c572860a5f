#pragma once
// Registers the cup, the jewel and the finish money stack with the engine's reflection. Safe to
// call more than once; registerGameTypes() calls it.
namespace chainrunner {

void registerItemTypes();

} // namespace chainrunner
