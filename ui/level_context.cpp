/*
 * Fetches the world's LevelContext, so the header needs no world.h.
 */
#include "ui/level_context.h"

#include "platform/world.h"

namespace chainrunner {

LevelContext& levelContext(eng::World& world) { return world.context<LevelContext>(); }

} // namespace chainrunner
