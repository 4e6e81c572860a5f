#pragma once
// What a cup and a jewel do alike once they hang in the runner's chain: find their leader, trail
// it, and raise the part that shows a filling. Both item types keep their own fields and names;
// these helpers only hold the arithmetic they share, so the two cannot drift apart.

#include "platform/coroutine.h"
#include "platform/handle.h"
#include "platform/transform.h"

#include <algorithm>
#include <glm/glm.hpp>
#include <string_view>
#include <vector>

namespace eng {
class GameObject;
} // namespace eng

namespace chainrunner::chain {

// The position of `self` in `chain`. An item joins behind the one before it, so an index below 1
// (not in the chain, or its head) means there is no leader: that throws MissingReference naming
// the item as a `kind` ("cup", "jewel").
int leaderIndex(const std::vector<eng::Ref<eng::GameObject>>& chain, const eng::GameObject& self,
                std::string_view kind);

// Moves `me` a clamp(20 x dt) share of the way to `target` (follow: the leader's position plus the
// offsets in world axes). Inline: every chained item runs it every frame.
inline void followTo(eng::Transform& me, const glm::vec3& target, float dt) {
    const float t = std::clamp(dt * 20.0f, 0.0f, 1.0f);
    const glm::vec3 p = me.position();
    me.setPosition(p + (target - p) * t);
}
inline void follow(eng::Transform& me, const eng::Transform& leader, float yOffset, float zOffset, float dt) {
    followTo(me, leader.position() + glm::vec3(0.0f, yOffset, zOffset), dt);
}

// The fill: at each end of frame `level` rises by one; from 9 to 12 `part` is switched on and
// lifted to that height (local y). Past 12 the sequence waits one frame and ends. `level` belongs
// to the item that runs the sequence, which ends with it.
eng::Co fill(float& level, eng::Ref<eng::GameObject> part);

} // namespace chainrunner::chain
