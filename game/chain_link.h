#pragma once
// What a cup and a jewel do alike once they hang in the runner's chain: join it, trail their
// leader, and raise the part that shows a filling. Both item types keep their own fields, names
// and reactions; the rules they share live here once, so the two cannot drift apart.
//
// The follow step of every chained item runs as one pass (chain::Pass, kept by the runner) over
// a contiguous array in chain order, rebuilt only when the chain changes: a join, a cut or sale,
// an item switched on or off or destroyed. The pass runs in the frame update of the chained item
// created first (the others are left out of the frame updates), and gives every item the result
// its own update in creation order would: an item whose leader was created after it reads the
// leader's position from before the leader's move. The array holds, for each item, what the pass
// reads but the item's transform: the leader (carried over from the link before, or the leader's
// transform), the offsets and whether the item is on, which an item that goes off flags for the
// next run to read again. Each item's collider is placed as the item moves (one
// Physics::Follower for each stretch of usual links), so the physics step has only its sweep box
// left to write. The usual link (on, following the link before, under a parent that only offsets
// and whose world matrix is fresh) is moved in a tight loop without calls
// (Transform::quickParent()); any other the general way. On a level with a
// ChainTrail an item aims at the point its trailing offset back along the road from its leader
// (see game/chain_trail.h) instead of the leader's position plus the world-axis offsets.

#include "platform/component.h"
#include "platform/coroutine.h"
#include "platform/handle.h"
#include "platform/transform.h"

#include <algorithm>
#include <cstdint>
#include <glm/glm.hpp>
#include <string_view>
#include <vector>

namespace eng {
class GameObject;
class Physics;
} // namespace eng

namespace chainrunner {

class ChainItem;

namespace chain {

// The position of `self` in `chain`. An item joins behind the one before it, so an index below 1
// (not in the chain, or its head) means there is no leader: that throws MissingReference naming
// the item as a `kind` ("cup", "jewel").
int leaderIndex(const std::vector<eng::Ref<eng::GameObject>>& chain, const eng::GameObject& self,
                std::string_view kind);

// The share of the way a follow step closes: 20 x dt, at most all.
inline float followShare(float dt) { return std::clamp(dt * 20.0f, 0.0f, 1.0f); }
// One follow step: `from` moved a `share` of the way to `leader` plus the offsets.
inline glm::vec3 followStepBy(glm::vec3 from, glm::vec3 leader, float yOffset, float zOffset, float share) {
    const glm::vec3 target = leader + glm::vec3(0.0f, yOffset, zOffset);
    return from + (target - from) * share;
}
// One follow step: `from` moved a clamp(20 x dt) share of the way to `leader` plus the offsets.
inline glm::vec3 followStep(glm::vec3 from, glm::vec3 leader, float yOffset, float zOffset, float dt) {
    return followStepBy(from, leader, yOffset, zOffset, followShare(dt));
}

// The fill: at each end of frame `level` rises by one; from 9 to 12 `part` is switched on and
// lifted to that height (local y). Past 12 the sequence waits one frame and ends. `level` belongs
// to the item that runs the sequence, which ends with it.
eng::Co fill(float& level, eng::Ref<eng::GameObject> part);

// The follow step of the whole chain.
class Pass {
public:
    // Takes the chain's following items in chain order and picks the one whose frame update runs
    // the pass; the rest leave the frame updates.
    void rebuild(const std::vector<eng::Ref<eng::GameObject>>& chain);
    // `item` has just joined `chain` (as its last item, as a rule).
    void joined(ChainItem& item, const std::vector<eng::Ref<eng::GameObject>>& chain);
    // Drops everything (the runner goes); the items keep their frame updates as they are.
    void clear();
    // Moves every following item that is on, in chain order.
    void run(float dt);
    // An item in the pass went off (switched off, or its object deactivated): the next run reads
    // again which items are on. (One that comes back on rebuilds the pass.)
    void switchedOff() { m_switched = true; }
    const ChainItem* driver() const { return m_driver; }
    std::size_t size() const { return m_links.size(); }

private:
    // One item's place in the pass: all the pass reads for it but its transform (and, on a level
    // with a ChainTrail, its trail hint), in chain order, so that a run walks one array.
    struct Link {
        ChainItem* item;
        eng::Transform* me;
        const eng::Transform* leader; // the leader's transform, read when not carried
        float yOffset, zOffset;
        // The leader is the link before this one, whose position the pass carries over.
        bool carried;
        // The next link is carried and its item was created before this one: its own update came
        // first, so it saw this item's position from before the move.
        bool nextReadsOld;
        // The item is enabled on an active object, as of the last rebuild or switchedOff().
        bool on;
    };
    // Appends the item's link; false when its leader is gone.
    bool link(ChainItem& item);
    // Reads again which items are on.
    void switched();
    // run() with `aim(link, from, leader)` giving each item's new position.
    template <class Aim> void runWith(Aim aim, eng::Physics& physics);
    template <bool AtOrigin, class Aim>
    static const Link* runQuick(const Link* l, const Link* end, glm::vec3& carried, eng::Physics& physics,
                                const Aim& aim);

    std::vector<Link> m_links;
    ChainItem* m_driver = nullptr;
    std::size_t m_chainSize = 0; // the runner's chain when last taken
    bool m_switched = false;     // an item went off since the links' `on` were read
};

} // namespace chain

// A collectable that joins the runner's chain. Holds what a cup and a jewel share: the joined
// flag, the follow state and the fill level, with the join, follow and fill rules.
class ChainItem : public eng::Component {
public:
    // The joined flag: true once the item is in the chain. Cleared before the first frame.
    bool AddedInBodyParts = false;

    // Runs the chain's follow pass when this item is the pass's driver (see chain::Pass).
    void update() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

    // For an item that has just joined behind a chained one: follow the item just ahead of it in
    // the chain, 1 unit along world z behind it.
    void FindIndex();

    // The current fill level (6.6 at the start, never lowered); for tools and tests.
    float coffeeLevel() const { return _coffeeLevel; }
    // Following its leader.
    bool following() const { return _start; }

protected:
    explicit ChainItem(std::string_view kind) : m_kind(kind) {}
    // _coffeeLevel := 6.6, AddedInBodyParts := false.
    void resetForStart();
    // This chained item brings in `loose`, which joins at the end of the chain (under PickedCups)
    // and follows the item ahead of it. The caller checks that this one is chained and the other
    // loose.
    void bringIn(ChainItem& loose);
    // The character picks this item up as the chain's head: it goes to the character's holder and
    // follows it, 0.15 above.
    void joinFromPlayer();
    // One fill step per end of frame, on `part` (see chain::fill).
    eng::Co fillWith(eng::Ref<eng::GameObject> part) { return chain::fill(_coffeeLevel, std::move(part)); }
    // The chain changed: the runner rebuilds its follow pass.
    static void chainChanged();

    float _coffeeLevel = 0;
    float _zOffset = 0;                   // follow offset along world z
    float _yOffSet = 0;                   // follow offset along world y
    int _myIndex = 0;                     // position in the chain when joined behind another item
    bool _start = false;                  // following its leader
    eng::Ref<eng::GameObject> _transform; // the leader followed
    int m_trailHint = 0;                  // where on the road the leader was last found (levels with a ChainTrail)

private:
    friend class chain::Pass;
    std::string_view m_kind; // "cup", "jewel"
    bool m_inPass = false;   // listed in the runner's pass
};

} // namespace chainrunner
