/*
 * Makes the track props known to the engine by pairing each class with the name it is registered
 * under.
 */
#include "game/prop_types.h"

#include "game/cube_moving.h"
#include "game/hardlepieces.h"
#include "game/on_enable_disable_script.h"
#include "game/ring_selected.h"
#include "game/rotation.h"
#include "game/stack.h"
#include "game/waterfall.h"
#include "platform/reflection.h"

namespace chainrunner {

void registerPropTypes() {
    // registerType ignores a type that is already registered.
    eng::registerType<CubeMoving>("CubeMoving");
    eng::registerType<RingSelected>("RingSelected");
    eng::registerType<Rotation>("Rotation");
    // The lower-case names here follow the spelling of their classes; keep the string and the
    // class in step.
    eng::registerType<waterfall>("waterfall");
    eng::registerType<stack>("stack");
    eng::registerType<OnEnableDisableScript>("OnEnableDisableScript");
    eng::registerType<hardlepieces>("hardlepieces");
}

} // namespace chainrunner
