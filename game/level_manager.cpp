/*
 * Publishes the first registry to awake as the shared instance and exposes its level data to
 * reflection.
 */
#include "game/level_manager.h"

#include "platform/reflection.h"

namespace chainrunner {

void LevelManager::awake() {
    // A later registry leaves a live one in place, so readers keep seeing one path.
    if (!instance) instance = this;
}

void LevelManager::reflect(eng::TypeBuilder<LevelManager>& t) {
    t.stat("instance", &LevelManager::instance);
    t.field("Levels", &LevelManager::Levels);
    t.field("Splines", &LevelManager::Splines);
    t.field("TestMode", &LevelManager::TestMode);
    t.field("LevelToPlay", &LevelManager::LevelToPlay);
    t.field("SplineForThisLevel", &LevelManager::SplineForThisLevel);
}

} // namespace chainrunner
