#pragma once
// Registers the track props (CubeMoving, RingSelected, Rotation, waterfall, stack,
// OnEnableDisableScript, hardlepieces) with the engine's reflection. Safe to call more than once;
// registerGameTypes() calls it.
namespace chainrunner {

void registerPropTypes();

} // namespace chainrunner
