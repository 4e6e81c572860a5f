#pragma once
// Registers every component type of the game with the engine's reflection, so scene files can
// create them and delayed calls and sequences by name find their operations. Safe to call more
// than once; call it before loading the first scene.
namespace chainrunner {

void registerGameTypes();

} // namespace chainrunner
