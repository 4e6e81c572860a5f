#include "game/chain_link.h"

#include "game/chain_trail.h"
#include "game/ia.h"
#include "platform/game_object.h"
#include "platform/physics.h"
#include "platform/transform.h"
#include "platform/world.h"

#include <algorithm>
#include <glm/glm.hpp>
#include <string>

namespace chainrunner {

namespace chain {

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

void Pass::clear() {
    for (const Link& l : m_links)
        l.item->m_inPass = false;
    m_links.clear();
    m_driver = nullptr;
    m_chainSize = 0;
    m_switched = false;
}

bool Pass::link(ChainItem& item) {
    eng::GameObject* leader = item._transform.get();
    // An item whose leader is gone keeps its own frame update, which reports the loss as before.
    // So does one whose leader is on its way out: the pass must not keep its transform past the
    // purge (a rebuild in the leader's own destruction step still finds it live).
    if (!leader || leader->destroyRequested()) return false;
    Link l{&item, &item.transform(),        &leader->transform(), item._yOffSet, item._zOffset, false,
           false, item.isActiveAndEnabled()};
    if (!m_links.empty() && &m_links.back().item->gameObject() == leader) {
        l.carried = true;
        // The leader was created after this item: its update came later, so this one saw the
        // leader's position from before the move.
        m_links.back().nextReadsOld = m_links.back().item->order() > item.order();
    }
    item.m_inPass = true;
    m_links.push_back(l);
    return true;
}

void Pass::rebuild(const std::vector<eng::Ref<eng::GameObject>>& chain) {
    std::vector<ChainItem*> before;
    before.reserve(m_links.size());
    for (const Link& l : m_links)
        before.push_back(l.item);
    clear();
    m_chainSize = chain.size();
    for (const eng::Ref<eng::GameObject>& ref : chain) {
        eng::GameObject* o = ref.get();
        ChainItem* item = o ? o->getComponent<ChainItem>() : nullptr;
        if (!item || !item->_start || item->m_inPass) continue;
        if (!link(*item)) item->world().setFrameUpdate(*item, true);
    }
    // The pass runs where the first of them in creation order would run its own update.
    for (const Link& l : m_links)
        if (l.item->isActiveAndEnabled() && (!m_driver || l.item->order() < m_driver->order())) m_driver = l.item;
    for (const Link& l : m_links)
        l.item->world().setFrameUpdate(*l.item, l.item == m_driver);
    // Items that left the pass run their own updates again.
    for (ChainItem* item : before)
        if (!item->m_inPass) item->world().setFrameUpdate(*item, true);
}

void Pass::joined(ChainItem& item, const std::vector<eng::Ref<eng::GameObject>>& chain) {
    // The usual join, at the end of a chain the pass already holds, is one more link.
    if (item.m_inPass || chain.empty() || chain.back() != &item.gameObject() || chain.size() != m_chainSize + 1) {
        rebuild(chain);
        return;
    }
    m_chainSize = chain.size();
    if (!link(item)) {
        item.world().setFrameUpdate(item, true);
        return;
    }
    if (item.isActiveAndEnabled() && (!m_driver || item.order() < m_driver->order())) {
        if (m_driver) m_driver->world().setFrameUpdate(*m_driver, false);
        m_driver = &item;
    }
    item.world().setFrameUpdate(item, &item == m_driver);
}

void Pass::switched() {
    for (Link& l : m_links)
        l.on = l.item->isActiveAndEnabled();
    m_switched = false;
}

// The usual links from `l` on, in a row, up to the first that needs the general way (or `end`):
// on, following the link before, and moved without a call (Transform::quickParent()), under a
// parent at the world origin when `AtOrigin` and under one elsewhere when not. Kept out of line,
// and the collider placing with it, so that what it holds stays in registers: nothing of it lives
// across a call. `carried` is the position the next link reads as its leader, on the way in and
// out.
template <bool AtOrigin, class Aim>
[[gnu::noinline]] const Pass::Link* Pass::runQuick(const Link* l, const Link* end, glm::vec3& carried,
                                                   eng::Physics& physics, const Aim& aim) {
    eng::Physics::Follower follower(physics);
    // Component by component: as one vector it tends to go through memory.
    float cx = carried.x, cy = carried.y, cz = carried.z;
    for (; l != end; ++l) {
        if (!l->on || !l->carried) break;
        eng::Transform& me = *l->me;
        const eng::Transform* parent = me.quickParent();
        if (!parent || parent->freshAtOrigin() != AtOrigin) break;
        // As Transform::updatePosition() under a parent that only offsets. At the origin the
        // offset is +0, and taking +0 away gives every float back as it was (adding it does not:
        // -0 becomes +0), so the new local position is what the aim gives: one step less from a
        // link to the next.
        const glm::vec3 offset = AtOrigin ? glm::vec3(0.0f) : parent->freshOffset();
        const glm::vec3 from = me.localPosition() + offset;
        const glm::vec3 aimed = aim(*l, from, glm::vec3(cx, cy, cz));
        const glm::vec3 local = AtOrigin ? aimed : aimed - offset;
        const bool old = l->nextReadsOld;
        if (me.sameLocal(local)) {
            cx = from.x;
            cy = from.y;
            cz = from.z;
            continue;
        }
        const glm::vec3 to = local + offset;
        // Chosen before the collider is placed, so that only it lives across that loop.
        cx = old ? from.x : to.x;
        cy = old ? from.y : to.y;
        cz = old ? from.z : to.z;
        if (me.moveQuick(local)) follower.follow(me, to);
    }
    carried = glm::vec3(cx, cy, cz);
    return l;
}

// Flattened: the general way inlined whole (the stretches stay out of line).
template <class Aim> [[gnu::flatten]] void Pass::runWith(Aim aim, eng::Physics& physics) {
    if (m_switched) switched();
    // Each link reads its leader as its own update would have: the link before it, carried over
    // (its position before or after its move, as the link asks), or the leader's transform (the
    // character's holder).
    glm::vec3 carried(0.0f);
    const Link* l = m_links.data();
    const Link* const end = l + m_links.size();
    for (;;) {
        // Stretches of usual links, each under a container at the origin or elsewhere.
        while (l != end && l->on && l->carried) {
            const eng::Transform* parent = l->me->quickParent();
            if (!parent) break;
            l = parent->freshAtOrigin() ? runQuick<true>(l, end, carried, physics, aim)
                                        : runQuick<false>(l, end, carried, physics, aim);
        }
        if (l == end) return;
        // This one the general way.
        eng::Transform& me = *l->me;
        if (!l->on) {
            carried = me.position();
        } else {
            const glm::vec3 leader = l->carried ? carried : l->leader->position();
            glm::vec3 from;
            const glm::vec3 to = me.updatePosition(
                [&](glm::vec3 p) {
                    from = p;
                    return aim(*l, p, leader);
                },
                [&](glm::vec3 p) { physics.follow(me, p); });
            carried = l->nextReadsOld ? from : to;
        }
        ++l;
    }
}

void Pass::run(float dt) {
    // The colliders are placed as the items go (Physics::follow), not left for the step to find.
    if (m_links.empty()) return;
    const float share = followShare(dt);
    eng::Physics& physics = m_links.front().item->world().physics();
    if (const ChainTrail* trail = ChainTrail::current.get()) {
        runWith(
            [&](const Link& l, glm::vec3 p, glm::vec3 leader) {
                return p + (trail->target(leader, l.yOffset, l.zOffset, l.item->m_trailHint) - p) * share;
            },
            physics);
        return;
    }
    runWith([&](const Link& l, glm::vec3 p,
                glm::vec3 leader) { return followStepBy(p, leader, l.yOffset, l.zOffset, share); },
            physics);
}

} // namespace chain

void ChainItem::resetForStart() {
    _coffeeLevel = 6.6f;
    AddedInBodyParts = false;
    // A loose item's update has nothing to do; once it follows, the chain's pass moves it.
    if (!_start) world().setFrameUpdate(*this, false);
}

void ChainItem::update() {
    if (m_inPass) {
        IA* runner = IA::inst.get();
        if (runner && runner->chainPass.driver() == this) runner->chainPass.run(world().deltaTime());
        return;
    }
    if (!_start) return;
    eng::Transform& me = transform();
    const glm::vec3 leader = _transform->transform().position();
    if (const ChainTrail* trail = ChainTrail::current.get()) {
        const glm::vec3 p = me.position();
        me.setPosition(p + (trail->target(leader, _yOffSet, _zOffset, m_trailHint) - p) *
                               chain::followShare(world().deltaTime()));
        return;
    }
    me.setPosition(chain::followStep(me.position(), leader, _yOffSet, _zOffset, world().deltaTime()));
}

void ChainItem::chainChanged() {
    if (IA* runner = IA::inst.get()) runner->chainPass.rebuild(runner->Cups);
}

void ChainItem::onEnable() {
    // Switched back on: it may be the first of the chain in creation order again.
    if (m_inPass) chainChanged();
}

void ChainItem::onDisable() {
    // The pass's driver switched off: another item runs the pass. Any other leaves its place in
    // the pass, which skips it from the next run on.
    IA* runner = IA::inst.get();
    if (!m_inPass || !runner) return;
    if (runner->chainPass.driver() == this) {
        chainChanged();
        return;
    }
    runner->chainPass.switchedOff();
}

void ChainItem::onDestroy() {
    if (!m_inPass) return;
    IA* runner = IA::inst.get();
    if (!runner) return;
    // Rebuilt without it (the runner's chain may still name it until the purge ends).
    m_inPass = false;
    std::vector<eng::Ref<eng::GameObject>> rest;
    for (const auto& ref : runner->Cups)
        if (ref.get() != &gameObject()) rest.push_back(ref);
    runner->chainPass.rebuild(rest);
}

void ChainItem::FindIndex() {
    const auto& chain = IA::inst->Cups;
    _myIndex = chain::leaderIndex(chain, gameObject(), m_kind);
    _transform = chain[static_cast<std::size_t>(_myIndex - 1)];
    _zOffset = 1.0f;
    _yOffSet = 0.0f;
    _start = true;
    if (IA* runner = IA::inst.get()) runner->chainPass.joined(*this, runner->Cups);
}

void ChainItem::bringIn(ChainItem& loose) {
    IA& runner = *IA::inst;
    eng::GameObject& o = loose.gameObject();
    o.transform().setParent(&runner.PickedCups->transform());
    runner.Cups.emplace_back(&o);
    runner.chainChanged();
    loose.AddedInBodyParts = true;
    loose.FindIndex();
}

void ChainItem::joinFromPlayer() {
    IA& runner = *IA::inst;
    transform().setParent(&runner.PickedCups->transform());
    runner.Cups.emplace_back(&gameObject());
    runner.chainChanged();
    AddedInBodyParts = true;
    transform().setPosition(runner.PlayerHolderActual->transform().position());
    _transform = runner.PlayerHolderActual;
    _zOffset = 0.0f;
    _yOffSet = 0.15f;
    _start = true;
    runner.Once = true;
    runner.chainPass.joined(*this, runner.Cups);
}

} // namespace chainrunner
