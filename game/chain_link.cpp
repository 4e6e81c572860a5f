#include "game/chain_link.h"

#include "platform/game_object.h"
#include "platform/transform.h"

#include <algorithm>
#include <glm/glm.hpp>
#include <string>

namespace chainrunner::chain {

int leaderIndex(const std::vector<eng::Ref<eng::GameObject>>& chain, const eng::GameObject& self,
                std::string_view kind) {
    const auto it =
        std::find_if(chain.begin(), chain.end(), [&self](const eng::Ref<eng::GameObject>& c) { return c == &self; });
    const int index = it == chain.end() ? -1 : static_cast<int>(it - chain.begin());
    // The chain's first item always joins from the character, so an item joining here has a leader.
    if (index < 1) throw eng::MissingReference(std::string(kind) + " '" + self.name() + "' has no leader in the chain");
    return index;
}

eng::Co fill(float& level, eng::Ref<eng::GameObject> part) {
    for (;;) {
        if (level > 12.0f) {
            co_await eng::nextFrame();
            co_return;
        }
        level += 1.0f;
        if (level > 8.0f && level < 13.0f) {
            part->setActive(true);
            eng::Transform& t = part->transform();
            const glm::vec3 p = t.localPosition();
            t.setLocalPosition({p.x, level, p.z});
        }
        co_await eng::endOfFrame();
    }
}

} // namespace chainrunner::chain
