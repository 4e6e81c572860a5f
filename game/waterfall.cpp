/*
 * Scrolls a texture by adding speed times elapsed time to a stored offset and writing it to the
 * material on each physics step.
 */
#include "game/waterfall.h"

#include "platform/reflection.h"
#include "platform/render_components.h"
#include "platform/world.h"

namespace chainrunner {

namespace {

eng::Material& ownMaterial(const eng::Component& c) {
    return eng::Ref<eng::MeshRenderer>(c.gameObject().getComponent<eng::MeshRenderer>())->material();
}

} // namespace

void waterfall::start() {
    const glm::vec2 offset = ownMaterial(*this).mainTextureOffset;
    // Carrying on from the material's own offset keeps the texture from jumping at the first step.
    curX = offset.x;
    curY = offset.y;
}

void waterfall::fixedUpdate() {
    const float dt = world().deltaTime();
    curX += dt * speedX;
    curY += dt * speedY;
    ownMaterial(*this).mainTextureOffset = {curX, curY};
}

void waterfall::reflect(eng::TypeBuilder<waterfall>& t) {
    t.state("curX", &waterfall::curX);
    t.state("curY", &waterfall::curY);
    t.field("speedX", &waterfall::speedX);
    t.field("speedY", &waterfall::speedY);
}

} // namespace chainrunner
