// The cup item (joins, following, gates, coffee fill, cash, hurdles) and the finish money stack,
// on small rigs built in code: a runner with holder, chain parent and knock-off template, cups
// with all their looks, and gates as plain trigger colliders.
#include "game/chain_link.h"
#include "game/diamondpick.h"
#include "game/game_manager.h"
#include "game/game_types.h"
#include "game/ia.h"
#include "game/money_stacking.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/scene_loader.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "tests/game/game_test.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace chainrunner::test {
namespace {

constexpr double kFrame = 1.0 / 60.0;

class ItemsTest : public chainrunner::test::GameTest {
protected:
    void frames(int n, double dt = kFrame) {
        for (int i = 0; i < n; ++i)
            w.frame(dt);
    }
    // Runs frames until one more physics step has run.
    void stepPhysics() {
        const double before = w.time().fixedTime;
        while (w.time().fixedTime == before)
            w.frame(kFrame);
    }
    eng::GameObject* trigger(const std::string& name, const std::string& tag, glm::vec3 pos) {
        eng::GameObject* o = w.createObject(name);
        o->setTag(tag);
        o->transform().setPosition(pos);
        o->addComponent<eng::BoxCollider>()->isTrigger = true;
        return o;
    }

    eng::World w{CHAINRUNNER_ASSET_DIR};
};

const char* const kLooks[] = {"Cap",         "CapParticles", "coffeeclr", "CoffeeTag",
                              "coffeecream", "chocolt",      "pinkcap",   "tag"};

struct Cup {
    eng::GameObject* obj = nullptr;
    Diamondpick* d = nullptr;
    eng::BoxCollider* col = nullptr;
    eng::Text* label = nullptr;
    std::map<std::string, eng::GameObject*> looks;
    eng::GameObject* coffee = nullptr;
};

// A runner that only offers what the cups use: it stays disabled, so it neither starts nor steers.
class CupTest : public ItemsTest {
protected:
    void SetUp() override {
        ItemsTest::SetUp();
        Diamondpick::score = 0;
        player = w.createObject("Player");
        player->setTag("Player");
        playerCol = player->addComponent<eng::BoxCollider>();
        playerCol->size = glm::vec3(0.5f);
        ia = player->addComponent<IA>();
        ia->setEnabled(false);
        holder = w.createObject("Holder", &player->transform());
        picked = w.createObject("PickedCups", &player->transform());
        fx = w.createObject("HurdleFx");
        fx->setActive(false);
        ia->PlayerHolderActual = holder;
        ia->PickedCups = picked;
        ia->HurdleParticles = fx;
    }

    Cup cup(const std::string& name, glm::vec3 pos) {
        Cup c;
        c.obj = w.createObject(name);
        c.obj->setTag("Cup");
        c.obj->transform().setPosition(pos);
        c.col = c.obj->addComponent<eng::BoxCollider>();
        c.col->isTrigger = true;
        c.col->size = glm::vec3(0.8f);
        c.d = c.obj->addComponent<Diamondpick>();
        auto look = [&](const char* n) {
            eng::GameObject* o = w.createObject(n, &c.obj->transform());
            o->setActive(false);
            c.looks[n] = o;
            return o;
        };
        c.d->Cap = look("Cap");
        c.d->CapParticles = look("CapParticles");
        c.d->coffeeclr = look("coffeeclr");
        c.d->CoffeeTag = look("CoffeeTag");
        c.d->coffeecream = look("coffeecream");
        c.d->chocolt = look("chocolt");
        c.d->pinkcap = look("pinkcap");
        c.d->tag = look("tag");
        c.coffee = w.createObject("Coffee", &c.obj->transform());
        c.coffee->transform().setLocalPosition({0.1f, 0.0f, 0.2f});
        c.coffee->setActive(false);
        c.d->Coffee = c.coffee;
        c.label = w.createObject("Label", &c.obj->transform())->addComponent<eng::Text>();
        c.d->MyText = c.label;
        return c;
    }

    // Gates are parked far apart so that physics never pairs them with anything.
    eng::Collider* gate(const std::string& tag) {
        const float z = 1000.0f + 10.0f * static_cast<float>(m_gates++);
        return trigger("Gate-" + tag, tag, {0, 0, z})->getComponent<eng::Collider>();
    }

    std::vector<std::string> chainNames() const {
        std::vector<std::string> out;
        for (const auto& c : ia->Cups)
            out.push_back(c ? c->name() : "?");
        return out;
    }

    // Cups joined by direct contacts: the first from the character, each next through the one before.
    void joinChain(std::vector<Cup*> cups) {
        cups[0]->d->onTriggerEnter(*playerCol);
        for (std::size_t i = 1; i < cups.size(); ++i)
            cups[i - 1]->d->onTriggerEnter(*cups[i]->col);
    }

    eng::GameObject *player = nullptr, *holder = nullptr, *picked = nullptr, *fx = nullptr;
    eng::BoxCollider* playerCol = nullptr;
    IA* ia = nullptr;

private:
    int m_gates = 0;
};

TEST_F(CupTest, CupsJoinFromTheCharacterThenThroughTheChainOnceEach) {
    Cup a = cup("A", {0, 0, 0});
    Cup b = cup("B", {0, 0, 50});
    Cup c = cup("C", {0, 0, 80});

    // The character's contact brings in the first cup: no score, no label.
    stepPhysics();
    ASSERT_EQ(chainNames(), std::vector<std::string>{"A"});
    EXPECT_TRUE(a.d->AddedInBodyParts);
    EXPECT_TRUE(ia->Once);
    EXPECT_EQ(a.obj->transform().parent(), &picked->transform());
    EXPECT_EQ(Diamondpick::score, 0);
    EXPECT_EQ(a.label->text, "");
    frames(60);
    expectNear(a.obj->transform().position(), {0, 0.15f, 0});

    // A cup touching the chained one joins behind it and A's label shows the score.
    b.obj->transform().setPosition(a.obj->transform().position() + glm::vec3(0, 0, 0.7f));
    stepPhysics();
    ASSERT_EQ(chainNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Diamondpick::score, 1);
    EXPECT_EQ(a.label->text, "$:1");
    EXPECT_EQ(b.label->text, "");
    frames(60);
    expectNear(b.obj->transform().position(), a.obj->transform().position() + glm::vec3(0, 0, 1), 1e-3f);

    // Touched by both chained cups in one physics step: it joins once, at the end, score once.
    c.obj->transform().setPosition((a.obj->transform().position() + b.obj->transform().position()) * 0.5f);
    stepPhysics();
    ASSERT_EQ(chainNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(Diamondpick::score, 2);
    EXPECT_EQ((a.label->text == "$:2") + (b.label->text == "$:2"), 1) << a.label->text << " / " << b.label->text;
    frames(60);
    expectNear(c.obj->transform().position(), b.obj->transform().position() + glm::vec3(0, 0, 1), 1e-3f);
}

TEST_F(CupTest, JoinedCupsCloseTwentyTimesTheFrameTimeOfTheirDistance) {
    holder->transform().setPosition({1, 0.5f, 2});
    Cup a = cup("A", {4, 4, 4});
    Cup b = cup("B", {-3, 0, 9});
    frames(1);
    joinChain({&a, &b});
    expectNear(a.obj->transform().position(), {1, 0.5f, 2}); // snapped onto the holder

    // At 60 fps a third of the way: A toward holder + (0, 0.15, 0), B toward A + (0, 0, 1).
    const glm::vec3 bBefore = b.obj->transform().position();
    w.frame(kFrame);
    expectNear(a.obj->transform().position(), {1, 0.55f, 2});
    const glm::vec3 bTarget = a.obj->transform().position() + glm::vec3(0, 0, 1);
    expectNear(b.obj->transform().position(), bBefore + (bTarget - bBefore) / 3.0f);

    // At 20 fps or fewer they land on their targets, in world axes whatever the leader's turn.
    holder->transform().setPosition({1, 0.5f, 6});
    holder->transform().setRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
    w.frame(0.05);
    expectNear(a.obj->transform().position(), {1, 0.65f, 6});
    expectNear(b.obj->transform().position(), {1, 0.65f, 7});
}

// The chain moves in one pass, yet every cup ends each frame where its own update in creation
// order would have put it: a cup created before its leader saw the leader's position from before
// the leader's move. Checked against that rule, step by step, for a chain joined out of creation
// order, with a middle cup switched off for a while (it stays, the next follows it where it is)
// and after a cut.
TEST_F(CupTest, TheChainPassMovesEachCupAsItsOwnUpdateInCreationOrderWould) {
    Cup a = cup("A", {4, 4, 40});
    Cup b = cup("B", {-3, 0, 90});
    Cup c = cup("C", {6, 1, 60});
    Cup d = cup("D", {-8, 2, 120});
    frames(1);
    joinChain({&c, &a, &d, &b}); // chain C A D B; created A B C D
    std::vector<Cup*> created = {&a, &b, &c, &d};
    std::map<const Cup*, const Cup*> leader = {{&a, &c}, {&d, &a}, {&b, &d}};
    std::map<const Cup*, glm::vec3> expected;
    for (Cup* x : created)
        expected[x] = x->obj->transform().position();
    auto frame = [&](int i) {
        holder->transform().setLocalPosition({0.3f * static_cast<float>(i % 7), 0.5f, -0.4f * static_cast<float>(i)});
        w.frame(kFrame);
        const float dt = w.deltaTime();
        for (Cup* x : created) {
            if (!expected.count(x) || !x->obj->activeInHierarchy() || !x->d->enabled()) continue;
            const glm::vec3 target = leader.count(x) ? expected[leader[x]] : holder->transform().position();
            const float y = leader.count(x) ? 0.0f : 0.15f, z = leader.count(x) ? 1.0f : 0.0f;
            expected[x] = chain::followStep(expected[x], target, y, z, dt);
        }
        for (Cup* x : created)
            if (expected.count(x)) {
                EXPECT_EQ(x->obj->transform().position(), expected[x]) << x->obj->name() << " @" << i;
            }
    };
    for (int i = 0; i < 20; ++i)
        frame(i);
    d.d->setEnabled(false);
    for (int i = 20; i < 30; ++i)
        frame(i);
    d.d->setEnabled(true);
    a.d->setEnabled(false); // the first in creation order, whose update ran the pass
    for (int i = 30; i < 40; ++i)
        frame(i);
    a.d->setEnabled(true);
    ia->RemoveCups2(d.obj); // cuts D and B
    expected.erase(&d);
    expected.erase(&b);
    for (int i = 40; i < 60; ++i)
        frame(i);
    EXPECT_EQ(chainNames(), (std::vector<std::string>{"C", "A"}));
}

// Runs `then` once, in its frame update: created before the cups, it runs before the chain's pass
// in the same frame.
class Meddler : public eng::Component {
public:
    std::function<void()> then;
    void update() override {
        if (auto f = std::exchange(then, nullptr)) f();
    }
};

// What the pass leaves behind reads as the plain rule would have it, when the chain is disturbed in
// the frame, just before the pass: a middle cup's object switched off and on again (the cups behind
// follow it where it stands), a middle cup destroyed (the one behind it has lost its leader and
// stays; the pass lets go of the leader's transform), and the cups' parent turned and scaled,
// then moved. After every frame each
// cup's world position, the offset of its world matrix (what drawing and the camera read) and the
// centre of its collider's bounds agree with the rule.
enum class Disturbance { ObjectOff, Destroyed, ParentTurned };
class PassDisturbedTest : public CupTest, public ::testing::WithParamInterface<Disturbance> {
protected:
    // At frames 10, 11 and 20, before the pass.
    void meddle(int frame, std::vector<Cup>& c) {
        switch (GetParam()) {
        case Disturbance::ObjectOff:
            if (frame != 11) c[1].obj->setActive(frame == 20);
            break;
        case Disturbance::Destroyed:
            // Checked from the frame after: the one behind it has lost its leader and stays.
            if (frame == 10) w.destroy(c[1].obj);
            break;
        case Disturbance::ParentTurned:
            if (frame == 11) break;
            if (frame == 10) {
                picked->transform().setRotation(glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0)));
                picked->transform().setLocalScale(glm::vec3(2.0f, 1.0f, 0.5f));
            } else {
                picked->transform().setLocalPosition({1, 0, 3});
            }
            break;
        }
    }
};

TEST_P(PassDisturbedTest, PosesAndCollidersReadAsThePlainRule) {
    auto* meddler = w.createObject("Meddler")->addComponent<Meddler>();
    std::vector<Cup> cups = {cup("A", {4, 4, 40}), cup("B", {-3, 0, 90}), cup("C", {6, 1, 60}), cup("D", {-8, 2, 120})};
    frames(1);
    joinChain({&cups[0], &cups[1], &cups[2], &cups[3]});
    std::vector<eng::Ref<eng::GameObject>> refs;
    for (const Cup& c : cups)
        refs.emplace_back(c.obj);
    // By cup; a cup that left the chain is no longer followed. A destroyed one still moves in the
    // frame it is destroyed in, and is gone from the end of that frame.
    std::map<std::size_t, glm::vec3> expected;
    auto seed = [&] {
        expected.clear();
        for (std::size_t n = 0; n < cups.size(); ++n)
            if (refs[n] &&
                (std::find(ia->Cups.begin(), ia->Cups.end(), refs[n]) != ia->Cups.end() || refs[n]->destroyRequested()))
                expected[n] = refs[n]->transform().position();
    };
    seed();
    // Exact under an offset-only parent; through a turned and scaled one the local values take the
    // last bits.
    const float tol = GetParam() == Disturbance::ParentTurned ? 1e-4f : 0.0f;
    for (int i = 0; i < 30; ++i) {
        if (i == 10 || i == 11 || i == 20)
            meddler->then = [&, i] {
                meddle(i, cups);
                seed();
            };
        holder->transform().setLocalPosition({0.2f * static_cast<float>(i % 5), 0.5f, -0.5f * static_cast<float>(i)});
        w.frame(kFrame);
        const float dt = w.deltaTime();
        // Creation order is chain order here, so every cup reads its leader after the leader's move.
        for (std::size_t n = 0; n < cups.size(); ++n) {
            if (!expected.count(n) || !refs[n]) continue;
            if (!refs[n]->activeInHierarchy()) continue;
            if (n == 0) {
                expected[n] = chain::followStep(expected[n], holder->transform().position(), 0.15f, 0.0f, dt);
            } else if (expected.count(n - 1)) {
                expected[n] = chain::followStep(expected[n], expected[n - 1], 0.0f, 1.0f, dt);
            }
        }
        if (i == 10 && GetParam() == Disturbance::Destroyed) continue;
        for (auto it = expected.begin(); it != expected.end();) {
            if (!refs[it->first]) {
                it = expected.erase(it); // destroyed at the end of the frame
                continue;
            }
            const eng::GameObject& o = *refs[it->first];
            const glm::vec3 p = it->second;
            ++it;
            if (!o.activeInHierarchy()) continue;
            const eng::Transform& t = o.transform();
            const eng::ShapeId id = o.getComponent<eng::Collider>()->id();
            // A collider that has just come back on is placed by the next step.
            const bool placed = w.physics().inWorld(id);
            const glm::vec3 centre = w.physics().boundsMin(id) + w.physics().extent(id);
            for (int a = 0; a < 3; ++a) {
                const float near = 1e-4f * (1.0f + std::abs(p[a]));
                EXPECT_NEAR(t.position()[a], p[a], tol * (1.0f + std::abs(p[a]))) << o.name() << " @" << i;
                EXPECT_NEAR(t.worldMatrix()[3][a], p[a], near) << o.name() << " @" << i;
                if (placed) {
                    EXPECT_NEAR(centre[a], p[a], near) << o.name() << " @" << i;
                }
            }
        }
    }
    if (GetParam() == Disturbance::Destroyed) {
        // The cup that lost its leader reports it in its own update, every frame, as it always has.
        const auto& lines = eng::log().lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("error in Diamondpick on 'Player/PickedCups/C' (Update)", 0) == 0;
        }));
        eng::log().clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Disturbances, PassDisturbedTest,
                         ::testing::Values(Disturbance::ObjectOff, Disturbance::Destroyed, Disturbance::ParentTurned));

// Wherever the chain's container stands, the pass gives every cup, bit for bit, what its own
// update would: the position set through its transform (the local value with the container's
// offset taken away, read back through it). Checked against shadow transforms under a twin of the
// container that follow the same rule through setPosition, for a container at the origin and at
// offsets that make the local values round.
class PassUnderContainerTest : public CupTest, public ::testing::WithParamInterface<glm::vec3> {};

TEST_P(PassUnderContainerTest, CupsMoveBitForBitAsTheirOwnUpdates) {
    picked->transform().setLocalPosition(GetParam());
    std::vector<Cup> cups = {cup("A", {4, 4, 40}), cup("B", {-3, 0, 90}), cup("C", {6, 1, 60}), cup("D", {0, -2, 7})};
    frames(1);
    joinChain({&cups[0], &cups[1], &cups[2], &cups[3]});
    eng::GameObject* twin = w.createObject("Twin");
    twin->transform().setLocalPosition(GetParam());
    std::vector<eng::Transform*> shadow;
    for (const Cup& c : cups) {
        eng::Transform& t = w.createObject("Shadow", &twin->transform())->transform();
        t.setLocalPosition(c.obj->transform().localPosition());
        shadow.push_back(&t);
    }
    for (int i = 0; i < 40; ++i) {
        holder->transform().setLocalPosition({0.3f * static_cast<float>(i % 4), 0.5f, -0.7f * static_cast<float>(i)});
        w.frame(kFrame);
        const float dt = w.deltaTime();
        // Creation order is chain order: each cup reads its leader after the leader's move.
        glm::vec3 leader = holder->transform().position();
        for (std::size_t n = 0; n < cups.size(); ++n) {
            const float y = n == 0 ? 0.15f : 0.0f, z = n == 0 ? 0.0f : 1.0f;
            shadow[n]->setPosition(chain::followStep(shadow[n]->position(), leader, y, z, dt));
            leader = shadow[n]->position();
            const eng::Transform& t = cups[n].obj->transform();
            EXPECT_EQ(t.localPosition(), shadow[n]->localPosition()) << cups[n].obj->name() << " @" << i;
            EXPECT_EQ(t.position(), shadow[n]->position()) << cups[n].obj->name() << " @" << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, PassUnderContainerTest,
                         ::testing::Values(glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 3.0f),
                                           glm::vec3(0.3f, -0.7f, 12.53f)));

TEST_F(CupTest, LooseCupsIgnoreTheCharacterAfterTheFirstJoinAndIgnoreGates) {
    Cup a = cup("A", {0, 0, 0});
    Cup d = cup("D", {5, 0, 0});
    frames(1);
    a.d->onTriggerEnter(*playerCol);
    d.d->onTriggerEnter(*playerCol);
    EXPECT_FALSE(d.d->AddedInBodyParts);
    d.d->onTriggerEnter(*gate("Tag"));
    d.d->onTriggerEnter(*gate("Coffee"));
    frames(3);
    EXPECT_FALSE(d.looks["CoffeeTag"]->activeSelf());
    EXPECT_FALSE(d.coffee->activeSelf());
    EXPECT_FLOAT_EQ(d.d->coffeeLevel(), 6.6f);
    EXPECT_EQ(Diamondpick::score, 0);
    // It can still join through the chain.
    a.d->onTriggerEnter(*d.col);
    EXPECT_EQ(chainNames(), (std::vector<std::string>{"A", "D"}));
}

TEST_F(CupTest, GatesChangeTheLooksOfChainedCupsAndRaiseTheScore) {
    struct Case {
        std::vector<std::string> gates;
        std::vector<std::string> shown; // every other look stays off
    };
    const Case cases[] = {
        {{"Fill"}, {"coffeeclr"}},
        {{"cream", "CoffeeCap"}, {"Cap", "CapParticles"}},
        {{"CoffeeCap", "cream"}, {"Cap", "CapParticles", "coffeecream"}},
        {{"chocolt", "CoffeeCap"}, {"Cap", "CapParticles"}},
        {{"chocolt"}, {"chocolt"}},
        {{"cream", "pinkcap"}, {"pinkcap"}},
        {{"Tag", "tagchocolt"}, {"tag"}},
        {{"Tag", "Tag"}, {"CoffeeTag"}},
    };
    Cup head = cup("Head", {0, 0, 0});
    frames(1);
    head.d->onTriggerEnter(*playerCol);
    std::map<std::string, eng::Collider*> gates;
    for (const char* t : {"Fill", "cream", "CoffeeCap", "chocolt", "pinkcap", "Tag", "tagchocolt"})
        gates[t] = gate(t);

    int n = 0;
    for (const Case& k : cases) {
        ++n;
        Cup c = cup("Cup" + std::to_string(n), {20.0f * static_cast<float>(n), 0, 0});
        frames(1);
        head.d->onTriggerEnter(*c.col);
        ASSERT_TRUE(c.d->AddedInBodyParts);
        Diamondpick::score = 0;
        std::string trail;
        for (const std::string& g : k.gates) {
            c.d->onTriggerEnter(*gates.at(g));
            trail += g + " ";
        }
        for (const char* look : kLooks) {
            const bool expected = std::find(k.shown.begin(), k.shown.end(), look) != k.shown.end();
            EXPECT_EQ(c.looks[look]->activeSelf(), expected) << trail << "-> " << look;
        }
        const int steps = static_cast<int>(k.gates.size());
        EXPECT_EQ(Diamondpick::score, steps) << trail;
        EXPECT_EQ(c.label->text, "$:" + std::to_string(steps)) << trail;
    }
}

TEST_F(CupTest, CashReleasesThePickupsFirstChildWhereItStands) {
    Cup a = cup("A", {0, 0, 0});
    eng::GameObject* pickup = trigger("Cash", "Cash", {3, 0, 5});
    eng::GameObject* bill = w.createObject("Bill", &pickup->transform());
    bill->transform().setLocalPosition({0, 1, 0});
    bill->setActive(false);
    w.createObject("Second", &pickup->transform())->setActive(false);
    frames(1);
    a.d->onTriggerEnter(*playerCol);
    a.d->onTriggerEnter(*pickup->getComponent<eng::Collider>());

    EXPECT_FALSE(pickup->activeSelf());
    EXPECT_FALSE(pickup->getComponent<eng::Collider>()->enabled());
    EXPECT_TRUE(bill->activeInHierarchy());
    EXPECT_EQ(bill->transform().parent(), nullptr);
    expectNear(bill->transform().position(), {3, 1, 5});
    EXPECT_EQ(Diamondpick::score, 0);
}

TEST_F(CupTest, HurdlesSwitchTheCupsColliderOffAndCutTheChainAtIt) {
    Cup a = cup("A", {0, 0, 0}), b = cup("B", {0, 0, 2}), c = cup("C", {0, 0, 4});
    frames(1);
    joinChain({&a, &b, &c});
    const eng::Ref<eng::GameObject> refB = b.obj, refC = c.obj, refA = a.obj;

    b.d->onTriggerEnter(*gate("Hurdle"));
    EXPECT_FALSE(b.col->enabled());
    frames(1);
    EXPECT_FALSE(refB);
    EXPECT_FALSE(refC);
    EXPECT_EQ(chainNames(), std::vector<std::string>{"A"});

    // "Hurdle2" empties the chain without failing the level (no level controller here to call).
    a.d->onTriggerEnter(*gate("Hurdle2"));
    frames(1);
    EXPECT_FALSE(refA);
    EXPECT_TRUE(ia->Cups.empty()); // and no fault: this cut never asks the level controller
}

// The fill runs one step inside the contact and one at every end of frame after it.
TEST_F(CupTest, CoffeeFillsStepwiseKeepsAPartialFillAndStopsAtTwelvePointSix) {
    Cup a = cup("A", {0, 0, 0});
    frames(1);
    a.d->onTriggerEnter(*playerCol);
    eng::Collider* coffee = gate("Coffee");
    const auto level = [&] { return a.d->coffeeLevel(); };
    const auto bodyY = [&] { return a.coffee->transform().localPosition().y; };

    a.d->onTriggerEnter(*coffee);
    EXPECT_NEAR(level(), 7.6f, 1e-4f);
    EXPECT_FALSE(a.coffee->activeSelf()) << "7.6 is not shown yet";
    frames(1);
    EXPECT_NEAR(level(), 8.6f, 1e-4f);
    EXPECT_TRUE(a.coffee->activeSelf());
    frames(1);
    a.d->onTriggerExit(*coffee); // left after three steps
    frames(3);
    EXPECT_NEAR(level(), 9.6f, 1e-4f);
    EXPECT_NEAR(bodyY(), 9.6f, 1e-4f);
    expectNear(a.coffee->transform().localPosition(), {0.1f, 9.6f, 0.2f});

    // The next coffee gate goes on from there, up to 12.6.
    a.d->onTriggerEnter(*coffee);
    EXPECT_NEAR(level(), 10.6f, 1e-4f);
    frames(1);
    EXPECT_NEAR(level(), 11.6f, 1e-4f);
    frames(1);
    EXPECT_NEAR(level(), 12.6f, 1e-4f);
    frames(3);
    EXPECT_NEAR(level(), 12.6f, 1e-4f);
    EXPECT_NEAR(bodyY(), 12.6f, 1e-4f);

    // A full cup shows no change at a later gate.
    a.coffee->transform().setLocalPosition({0.1f, 3.0f, 0.2f});
    a.d->onTriggerEnter(*coffee);
    frames(3);
    EXPECT_NEAR(level(), 12.6f, 1e-4f);
    EXPECT_NEAR(bodyY(), 3.0f, 1e-4f);
}

TEST_F(CupTest, AnyContactEndStopsEveryRunningFill) {
    Cup a = cup("A", {0, 0, 0});
    frames(1);
    a.d->onTriggerEnter(*playerCol);
    eng::Collider* coffee = gate("Coffee");
    a.d->onTriggerEnter(*coffee);
    a.d->onTriggerEnter(*coffee); // two overlapping fills, one step each per frame
    EXPECT_NEAR(a.d->coffeeLevel(), 8.6f, 1e-4f);
    frames(1);
    EXPECT_NEAR(a.d->coffeeLevel(), 10.6f, 1e-4f);
    a.d->onTriggerExit(*gate("Tag")); // a gate unrelated to coffee
    frames(3);
    EXPECT_NEAR(a.d->coffeeLevel(), 10.6f, 1e-4f);
}

TEST_F(CupTest, FillAdvancesOncePerFrameAtTimeScaleZero) {
    Cup a = cup("A", {0, 0, 0});
    frames(1);
    a.d->onTriggerEnter(*playerCol);
    w.setTimeScale(0);
    a.d->onTriggerEnter(*gate("Coffee"));
    frames(2);
    EXPECT_NEAR(a.d->coffeeLevel(), 9.6f, 1e-4f);
    EXPECT_NEAR(a.coffee->transform().localPosition().y, 9.6f, 1e-4f);
}

TEST_F(CupTest, FillStartedByAPhysicsContactStopsAtItsEnd) {
    Cup a = cup("A", {0, 0, 0});
    stepPhysics();
    ASSERT_TRUE(a.d->AddedInBodyParts);
    eng::GameObject* coffee = trigger("CoffeeGate", "Coffee", {0, 0, 500});
    frames(30);
    coffee->transform().setPosition(a.obj->transform().position());
    stepPhysics();
    const float entered = a.d->coffeeLevel();
    EXPECT_GT(entered, 7.0f);
    coffee->transform().setPosition({0, 0, 500});
    stepPhysics(); // the contact end comes in this step
    const float left = a.d->coffeeLevel();
    frames(5);
    EXPECT_FLOAT_EQ(a.d->coffeeLevel(), left);
    EXPECT_LT(left, 12.0f);
}

TEST_F(CupTest, OperationsAndFillAreRegisteredByName) {
    Cup a = cup("A", {0, 0, 0});
    frames(1);
    a.d->onTriggerEnter(*playerCol);
    EXPECT_TRUE(eng::callOperation(*a.d, "Displaycoins", eng::Arg{}));
    EXPECT_TRUE(a.d->startCoroutine("FillWithCoffee"));
    EXPECT_NEAR(a.d->coffeeLevel(), 7.6f, 1e-4f);
    a.d->stopCoroutine("FillWithCoffee");
    frames(2);
    EXPECT_NEAR(a.d->coffeeLevel(), 7.6f, 1e-4f);
}

class MoneyTest : public ItemsTest {
protected:
    void SetUp() override {
        ItemsTest::SetUp();
        gm = w.createObject("GameManager")->addComponent<GameManager>();
        gm->setEnabled(false); // only its score is read here
        pile = w.createObject("Money");
        pile->transform().setPosition(kStart);
        ms = w.createObject("MoneyStack")->addComponent<MoneyStacking>();
        ms->money = pile;
        ms->stackingSpeed = 0.5f;
        for (const auto& [name, pos] : std::vector<std::pair<std::string, glm::vec3>>{
                 {"SpotA", {5, 0, 20}}, {"SpotB", {-5, 0, 20}}, {"SpotC", {0, 3, 30}}}) {
            spots[name] = w.createObject(name);
            spots[name]->transform().setPosition(pos);
        }
    }
    void band(int lo, int hi, std::vector<std::string> names) {
        CustomStackingS s;
        s.minRange = lo;
        s.maxRange = hi;
        for (const auto& n : names)
            s.positions.emplace_back(spots.at(n));
        ms->customStackings.push_back(s);
    }
    glm::vec3 pilePos() const { return pile->transform().position(); }

    const glm::vec3 kStart{0, 0, 10};
    GameManager* gm = nullptr;
    MoneyStacking* ms = nullptr;
    eng::GameObject* pile = nullptr;
    std::map<std::string, eng::GameObject*> spots;
};

TEST_F(MoneyTest, LastCreatedStackIsTheInstance) {
    EXPECT_EQ(MoneyStacking::instance.get(), ms);
    auto* second = w.createObject("Second")->addComponent<MoneyStacking>();
    EXPECT_EQ(MoneyStacking::instance.get(), second);
}

TEST_F(MoneyTest, FirstBandHoldingTheScoreSendsThePileThereFromItsStart) {
    band(0, 2, {"SpotA"});
    band(3, 5, {"SpotB"});
    band(5, 9, {"SpotC"});
    frames(1); // the start position is taken
    struct Case {
        int score;
        std::vector<std::string> log;
        const char* spot; // nullptr: stays at the start
    };
    const Case cases[] = {
        {0, {"0", "True", "currnetSTack0", "SpotA"}, "SpotA"},
        {2, {"2", "True", "currnetSTack0", "SpotA"}, "SpotA"},
        {3, {"3", "False", "3", "True", "currnetSTack1", "SpotB"}, "SpotB"},
        {5, {"5", "False", "5", "True", "currnetSTack1", "SpotB"}, "SpotB"}, // overlap: the first wins
        {9, {"9", "False", "9", "False", "9", "True", "currnetSTack2", "SpotC"}, "SpotC"},
        {-1, {"-1", "False", "-1", "False", "-1", "False"}, nullptr},
        {10, {"10", "False", "10", "False", "10", "False"}, nullptr},
    };
    for (const Case& k : cases) {
        pile->transform().setPosition({50, 50, 50}); // moved before: it jumps back first
        gm->score = k.score;
        eng::log().takeNew();
        ms->AnimationMoney();
        EXPECT_EQ(eng::log().takeNew(), k.log) << "score " << k.score;
        expectNear(pilePos(), kStart);
        frames(40);
        expectNear(pilePos(), k.spot ? spots.at(k.spot)->transform().position() : kStart);
    }
}

TEST_F(MoneyTest, NoBandsOrABandWithoutSpotsLeaveThePileAtItsStart) {
    frames(1);
    pile->transform().setPosition({7, 7, 7});
    eng::log().takeNew();
    ms->AnimationMoney();
    EXPECT_TRUE(eng::log().takeNew().empty());
    expectNear(pilePos(), kStart);

    band(0, 0, {});
    ms->AnimationMoney();
    const auto lines = eng::log().takeNew();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "currnetSTack0");
    EXPECT_NE(lines[3].find("no spot"), std::string::npos) << lines[3];
    frames(40);
    expectNear(pilePos(), kStart);
}

TEST_F(MoneyTest, ARandomSpotOfTheBandIsLoggedAndReached) {
    band(0, 0, {"SpotA", "SpotB", "SpotC"});
    frames(1);
    std::map<std::string, int> seen;
    for (int i = 0; i < 12; ++i) {
        eng::log().takeNew();
        ms->AnimationMoney();
        const auto lines = eng::log().takeNew();
        ASSERT_EQ(lines.size(), 4u);
        const std::string& name = lines[3];
        ASSERT_TRUE(spots.count(name)) << name;
        ++seen[name];
        frames(40);
        expectNear(pilePos(), spots[name]->transform().position());
    }
    EXPECT_GT(seen.size(), 1u);
}

TEST_F(MoneyTest, StackingWaitsTwoAndAHalfSecondsAndReadsTheScoreThen) {
    band(0, 2, {"SpotA"});
    band(3, 5, {"SpotB"});
    frames(1);
    pile->transform().setPosition({1, 1, 1});
    const double t0 = w.time().gameTime;
    ms->Stacking();
    while (w.time().gameTime < t0 + 2.4)
        w.frame(kFrame);
    expectNear(pilePos(), {1, 1, 1});
    EXPECT_FALSE(eng::log().contains("currnetSTack"));
    gm->score = 4;

    while (!eng::log().contains("currnetSTack"))
        w.frame(kFrame);
    EXPECT_NEAR(w.time().gameTime - t0, 2.5, kFrame + 1e-6);
    EXPECT_TRUE(eng::log().contains("currnetSTack1"));
    expectNear(pilePos(), kStart);

    // The move takes stackingSpeed seconds with the default easing.
    const glm::vec3 target = spots["SpotB"]->transform().position();
    frames(15); // half of 0.5 s
    expectNear(pilePos(), kStart + (target - kStart) * eng::ease(eng::kDefaultEase, 0.5f), 1e-3f);
    frames(16);
    expectNear(pilePos(), target);
}

TEST_F(MoneyTest, TheScoreSourceNamesTheCounterThePileReads) {
    band(0, 0, {"SpotA"});
    band(1, 9, {"SpotB"});
    band(10, 99, {"SpotC"});
    frames(1);
    // A cup level raises only the cups' counter, a jewel level only the level controller's.
    struct Case {
        ScoreSource source;
        int cups, jewels;
        const char* spot;
    };
    const Case cases[] = {
        {ScoreSource::Diamondpick, 12, 0, "SpotC"},
        {ScoreSource::Diamondpick, 0, 12, "SpotA"},
        {ScoreSource::GameManager, 12, 0, "SpotA"},
        {ScoreSource::GameManager, 0, 4, "SpotB"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.cups) + " / " + std::to_string(k.jewels));
        ms->scoreSource = k.source;
        Diamondpick::score = k.cups;
        gm->score = k.jewels;
        EXPECT_EQ(ms->runScore(), k.source == ScoreSource::Diamondpick ? k.cups : k.jewels);
        ms->AnimationMoney();
        frames(40);
        expectNear(pilePos(), spots.at(k.spot)->transform().position());
    }
    Diamondpick::score = 0;
}

TEST_F(ItemsTest, TheScoreSourceOfAStackIsReadFromTheSceneFileAndCheckedThere) {
    const auto load = [this](const std::string& source, std::string* error) {
        const std::string text = R"({"objects": [{"name": "Finish", "components": [
          {"type": "MoneyStacking", "money": "@Finish", "scoreSource": )" +
                                 source + "}]}]}";
        eng::StagedScene staged;
        const bool ok = eng::SceneLoader::loadText(w, text, "finish.json", staged, error);
        if (ok) w.adopt(std::move(staged));
        return ok;
    };
    std::string error;
    ASSERT_TRUE(load(R"("Diamondpick")", &error)) << error;
    EXPECT_EQ(w.findPath("Finish")->getComponent<MoneyStacking>()->scoreSource, ScoreSource::Diamondpick);
    EXPECT_FALSE(load(R"("Diamonds")", &error));
    EXPECT_NE(error.find("expected GameManager or Diamondpick"), std::string::npos) << error;
    EXPECT_EQ(MoneyStacking().scoreSource, ScoreSource::GameManager) << "unset, the level controller's score";
}

TEST_F(MoneyTest, MoneyIsStartableByName) {
    band(0, 0, {"SpotA"});
    frames(1);
    EXPECT_TRUE(ms->startCoroutine("Money"));
    while (w.time().gameTime < 3.2)
        w.frame(kFrame);
    expectNear(pilePos(), spots["SpotA"]->transform().position());
}

TEST_F(ItemsTest, SceneFilesSetTheEditorFieldsOfCupsAndBands) {
    const std::string text = R"({"objects": [
      {"name": "Cup", "tag": "Cup", "components": [
        {"type": "Diamondpick", "Cap": "@Cup/Lid", "CapParticles": "@Cup/Lid", "coffeeclr": "@Cup/Lid",
         "CoffeeTag": "@Cup/Lid", "coffeecream": "@Cup/Lid", "chocolt": "@Cup/Lid", "pinkcap": "@Cup/Lid",
         "tag": "@Cup/Lid", "Coffee": "@Cup/Lid", "AddedInBodyParts": true, "MyText": "@Cup/Label:Text"}],
       "children": [{"name": "Lid", "active": false}, {"name": "Label", "components": [{"type": "Text"}]}]},
      {"name": "Finish", "components": [
        {"type": "MoneyStacking", "stackingSpeed": 1.5, "money": "@Finish/Pile", "moneyParent": "@Finish",
         "customStackings": [{"minRange": 0, "maxRange": 5, "positions": ["@Finish/Spot1", "@Finish/Spot2"]},
                             {"minRange": 6, "maxRange": 99, "positions": ["@Finish/Spot2"]}]}],
       "children": [{"name": "Pile"}, {"name": "Spot1"}, {"name": "Spot2"}]}]})";
    eng::StagedScene staged;
    std::string error;
    ASSERT_TRUE(eng::SceneLoader::loadText(w, text, "items.json", staged, &error)) << error;
    w.adopt(std::move(staged));
    frames(1);

    auto* d = w.findPath("Cup")->getComponent<Diamondpick>();
    EXPECT_EQ(d->tag.get(), w.findPath("Cup/Lid"));
    EXPECT_EQ(d->Coffee.get(), w.findPath("Cup/Lid"));
    EXPECT_EQ(d->MyText.get(), w.findPath("Cup/Label")->getComponent<eng::Text>());
    EXPECT_FALSE(d->AddedInBodyParts) << "cleared before the first frame";
    auto* ms = w.findPath("Finish")->getComponent<MoneyStacking>();
    EXPECT_EQ(MoneyStacking::instance.get(), ms);
    EXPECT_FLOAT_EQ(ms->stackingSpeed, 1.5f);
    EXPECT_EQ(ms->money.get(), w.findPath("Finish/Pile"));
    ASSERT_EQ(ms->customStackings.size(), 2u);
    EXPECT_EQ(ms->customStackings[0].positions.size(), 2u);
    EXPECT_EQ(ms->customStackings[1].positions[0].get(), w.findPath("Finish/Spot2"));
    EXPECT_TRUE(ms->customStackings[1].RangeIdentify(99));
    EXPECT_FALSE(ms->customStackings[1].RangeIdentify(5));
}

} // namespace
} // namespace chainrunner::test
