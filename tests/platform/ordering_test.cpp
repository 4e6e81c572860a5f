// The engine's ordering rules, each checked on a small fixture scene with small probe components:
// scene creation before first-active steps, the phases of one frame, scene switches and static
// registrations, sequences started inside contacts, fixed steps against the end-of-frame step,
// destruction between fixed steps, delivery order of contacts, and time-scale changes.
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/world.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace eng;

namespace {

std::vector<std::string>& notes() {
    static std::vector<std::string> n;
    return n;
}

std::size_t countOf(const std::string& what) { return std::count(notes().begin(), notes().end(), what); }

bool anyStartsWith(const std::string& prefix) {
    return std::any_of(notes().begin(), notes().end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
}

// Notes every step the engine calls, prefixed with its label; hooks add behaviour per test.
class OrdProbe : public Component {
public:
    std::string label = "p";
    bool frames = false; // note physics-step callbacks, frame and late updates too
    int hits = 0;
    std::function<void(OrdProbe&, Collider&)> onEnter;
    std::function<void(OrdProbe&)> onFixed, onUpdate, onLate;

    void note(const std::string& what) { notes().push_back(label + "." + what); }
    void awake() override { note("awake"); }
    void onEnable() override { note("enable"); }
    void start() override { note("start"); }
    void fixedUpdate() override {
        if (frames) note("fixed");
        if (onFixed) onFixed(*this);
    }
    void update() override {
        if (frames) note("update");
        if (onUpdate) onUpdate(*this);
    }
    void lateUpdate() override {
        if (frames) note("late");
        if (onLate) onLate(*this);
    }
    void onTriggerEnter(Collider& o) override {
        note("enter:" + o.gameObject().name());
        if (onEnter) onEnter(*this, o);
    }
    void onTriggerExit(Collider& o) override { note("exit:" + o.gameObject().name()); }
    void onDisable() override { note("disable"); }
    void onDestroy() override { note("destroy"); }
    void Hit() {
        ++hits;
        note("Hit");
    }
    static void reflect(TypeBuilder<OrdProbe>& t) {
        t.field("label", &OrdProbe::label);
        t.field("frames", &OrdProbe::frames);
        t.op("Hit", &OrdProbe::Hit);
    }
};

// Registers itself in its creation step under both rules the game uses for static references.
class OrdManager : public Component {
public:
    inline static Ref<OrdManager> firstLive;   // `if (!inst) inst = this;`
    inline static Ref<OrdManager> lastCreated; // `inst = this;`
    std::string label = "m";
    void awake() override {
        if (!firstLive) firstLive = this;
        lastCreated = this;
        notes().push_back(label + ".awake");
    }
    void onEnable() override { notes().push_back(label + ".enable"); }
    void start() override { notes().push_back(label + ".start"); }
    static void reflect(TypeBuilder<OrdManager>& t) { t.field("label", &OrdManager::label); }
};

// Reads the manager's static reference in each of its own steps.
class OrdReader : public Component {
public:
    std::string label = "reader";
    void awake() override { see("awake"); }
    void onEnable() override { see("enable"); }
    void start() override { see("start"); }
    static void reflect(TypeBuilder<OrdReader>& t) { t.field("label", &OrdReader::label); }

private:
    void see(const char* step) {
        notes().push_back(label + "." + step + " sees " +
                          (OrdManager::firstLive ? OrdManager::firstLive->label : std::string("none")));
    }
};

constexpr double kStep = 0.02; // one fixed step per frame

struct OrderingTest : ::testing::Test {
    void SetUp() override {
        eng::log().setEcho(false);
        eng::log().clear();
        notes().clear();
        registerType<OrdProbe>("OrdProbe");
        registerType<OrdManager>("OrdManager");
        registerType<OrdReader>("OrdReader");
        OrdManager::firstLive.reset();
        OrdManager::lastCreated.reset();
        dir = std::filesystem::path(::testing::TempDir()) /
              ("ordering_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    World world;
    std::filesystem::path dir;

    std::filesystem::path scene(const std::string& name, const std::string& text) {
        const auto path = dir / (name + ".json");
        std::ofstream(path) << text;
        return path;
    }
    // Requests the file and runs the frame that switches to it.
    void switchTo(const std::filesystem::path& path) {
        world.scenes().requestFile(path);
        world.frame(kStep);
        ASSERT_EQ(world.scenes().activeScene().path, path)
            << (eng::log().lines().empty() ? "" : eng::log().lines().back());
    }
    void frames(int n, double dt = kStep) {
        for (int i = 0; i < n; ++i)
            world.frame(dt);
    }
    OrdProbe* probe(GameObject* o, std::string label) {
        auto* p = o->addComponent<OrdProbe>();
        p->label = std::move(label);
        return p;
    }
    // A unit box collider at a position.
    GameObject* box(const std::string& name, glm::vec3 pos, bool trigger) {
        GameObject* o = world.createObject(name);
        o->transform().setPosition(pos);
        o->addComponent<BoxCollider>()->isTrigger = trigger;
        return o;
    }
    OrdProbe* probeOf(const std::string& path) {
        GameObject* o = world.findPath(path);
        return o ? o->getComponent<OrdProbe>() : nullptr;
    }
};

using Notes = std::vector<std::string>;

// A loading scene runs every creation step (each enabling step right after its own creation
// step) before any first-active step, so a first-active step sees registrations made by objects
// further down the file; first-active steps all precede the first physics step and frame update.
TEST_F(OrderingTest, LoadingSceneCreatesEveryComponentBeforeAnyFirstActiveStep) {
    const auto path = scene("load", R"({"objects": [
      {"name": "Runner", "components": [{"type": "OrdReader", "label": "reader"},
                                        {"type": "OrdProbe", "label": "p1", "frames": true}]},
      {"name": "Level", "components": [{"type": "OrdManager", "label": "mgr"}],
       "children": [{"name": "Sub", "components": [{"type": "OrdProbe", "label": "sub", "frames": true},
                                                   {"type": "OrdProbe", "label": "off", "enabled": false}]}]}
    ]})");
    switchTo(path);
    EXPECT_EQ(notes(), (Notes{"reader.awake sees none", "reader.enable sees none", "p1.awake", "p1.enable", "mgr.awake",
                              "mgr.enable", "sub.awake", "sub.enable", "off.awake", "reader.start sees mgr", "p1.start",
                              "mgr.start", "sub.start", "p1.fixed", "sub.fixed", "p1.update", "sub.update", "p1.late",
                              "sub.late"}));
}

// One frame: contacts of the fixed step, frame updates, the scheduler pass (one-frame waits,
// then delayed calls in scheduling order), late updates, rendering, end-of-frame waits.
TEST_F(OrderingTest, OneFrameRunsContactsUpdatesFrameWaitsLateRenderThenEndOfFrame) {
    box("gate", {0, 0, 0}, true);
    GameObject* item = box("item", {0, 0, 5}, false);
    OrdProbe* p = probe(item, "p");
    p->frames = true;
    world.onRender = [] { notes().push_back("render"); };
    frames(1);
    notes().clear();
    item->transform().setPosition({0, 0, 0});
    p->startCoroutine([](OrdProbe* self) -> Co {
        co_await nextFrame();
        self->note("frameWait");
        co_await endOfFrame();
        self->note("endOfFrame");
    }(p));
    p->invoke("Hit", 0);
    frames(1);
    EXPECT_EQ(notes(), (Notes{"p.fixed", "p.enter:gate", "p.update", "p.frameWait", "p.Hit", "p.late", "render",
                              "p.endOfFrame"}));
}

// At time scale 0 seconds waits, physics-step callbacks and dt-scaled movement stand still while
// frame updates and end-of-frame waits go on once per frame.
TEST_F(OrderingTest, TimeScaleZeroStopsSecondsWaitsAndFixedStepsButNotTheEndOfFrame) {
    GameObject* o = world.createObject("o");
    OrdProbe* p = probe(o, "p");
    p->frames = true;
    p->onUpdate = [](OrdProbe& self) {
        self.transform().setPosition(self.transform().position() + glm::vec3(0, 0, 10 * self.world().deltaTime()));
    };
    frames(1);
    world.setTimeScale(0);
    frames(1);
    const double frozen = world.time().gameTime;
    const glm::vec3 at = o->transform().position();
    notes().clear();
    int ends = 0;
    p->startCoroutine([](OrdProbe* self) -> Co {
        co_await seconds(0.01f);
        self->note("waited");
    }(p));
    p->startCoroutine([](int* n) -> Co {
        for (;;) {
            co_await endOfFrame();
            ++*n;
        }
    }(&ends));
    frames(30);
    EXPECT_EQ(countOf("p.fixed"), 0u);
    EXPECT_EQ(countOf("p.update"), 30u);
    EXPECT_EQ(countOf("p.waited"), 0u);
    EXPECT_EQ(ends, 30);
    EXPECT_EQ(world.time().gameTime, frozen);
    EXPECT_EQ(o->transform().position(), at);
    world.setTimeScale(1);
    frames(1);
    EXPECT_EQ(countOf("p.waited"), 1u);
    EXPECT_EQ(countOf("p.fixed"), 1u);
}

// Leaving a scene ends its components, sequences and pending delayed calls (also one due in the
// very frame of the switch), before the new scene is created; a kept object goes on untouched.
TEST_F(OrderingTest, SceneSwitchEndsTheOldSceneAndKeepsTheKeptObjectRunning) {
    switchTo(scene("first", R"({"objects": [{"name": "A", "components": [{"type": "OrdProbe", "label": "a"}]}]})"));
    GameObject* kept = world.createObject("Kept");
    OrdProbe* k = probe(kept, "kept");
    world.dontDestroyOnLoad(kept);
    frames(1);
    Ref<OrdProbe> a = probeOf("A");
    ASSERT_TRUE(a);
    notes().clear();
    for (OrdProbe* p : {a.get(), k}) {
        p->startCoroutine([](OrdProbe* self) -> Co {
            for (;;) {
                co_await nextFrame();
                self->note("tick");
            }
        }(p));
        p->startCoroutine([](OrdProbe* self) -> Co {
            co_await seconds(0.05f);
            self->note("waited");
        }(p));
        p->invoke("Hit", 0); // due in the frame of the switch
        p->invoke("Hit", 0.1f);
    }
    const auto second =
        scene("second", R"({"objects": [{"name": "B", "components": [{"type": "OrdProbe", "label": "b"}]}]})");
    world.scenes().requestFile(second);
    frames(10);
    ASSERT_GE(notes().size(), 5u);
    EXPECT_EQ(Notes(notes().begin(), notes().begin() + 5),
              (Notes{"a.disable", "a.destroy", "b.awake", "b.enable", "b.start"}));
    EXPECT_EQ(std::count_if(notes().begin(), notes().end(), [](const std::string& s) { return s.rfind("a.", 0) == 0; }),
              2);
    EXPECT_FALSE(a);
    // The kept object: same component, no second enabling or first-active step, its own sequences
    // and delayed calls carry on.
    EXPECT_EQ(probeOf("Kept"), k);
    EXPECT_EQ(countOf("kept.enable") + countOf("kept.start") + countOf("kept.awake"), 0u);
    EXPECT_EQ(countOf("kept.tick"), 10u);
    EXPECT_EQ(countOf("kept.waited"), 1u);
    EXPECT_EQ(k->hits, 2);
    EXPECT_EQ(world.components().size(), 2u);
}

// "First live wins" takes the first component of the newly loaded scene; "last created wins"
// takes the last one, and in a scene without that component keeps pointing at a dead one.
TEST_F(OrderingTest, StaticRegistrationsAcrossSceneLoads) {
    const auto one =
        scene("one", R"({"objects": [{"name": "M", "components": [{"type": "OrdManager", "label": "a"}]}]})");
    const auto two = scene("two", R"({"objects": [
      {"name": "R", "components": [{"type": "OrdReader"}]},
      {"name": "M1", "components": [{"type": "OrdManager", "label": "b1"}]},
      {"name": "M2", "components": [{"type": "OrdManager", "label": "b2"}]}]})");
    const auto none = scene("none", R"({"objects": [{"name": "Empty", "components": [{"type": "OrdProbe"}]}]})");

    switchTo(one);
    ASSERT_TRUE(OrdManager::firstLive);
    EXPECT_EQ(OrdManager::firstLive->label, "a");

    switchTo(two);
    ASSERT_TRUE(OrdManager::firstLive) << "the old scene's manager is dead and must not block the new one";
    EXPECT_EQ(OrdManager::firstLive.get(), world.findPath("M1")->getComponent<OrdManager>());
    EXPECT_EQ(OrdManager::lastCreated.get(), world.findPath("M2")->getComponent<OrdManager>());
    EXPECT_EQ(countOf("reader.start sees b1"), 1u);

    switchTo(none);
    for (Ref<OrdManager>* r : {&OrdManager::firstLive, &OrdManager::lastCreated}) {
        EXPECT_FALSE(*r);
        EXPECT_FALSE(r->unset()) << "still names the dead component";
        EXPECT_THROW((void)(*r)->label, MissingReference);
    }
    EXPECT_EQ(world.findObjectOfType<OrdManager>(), nullptr);
}

// Starting a sequence inside a contact handler runs its first part inside that call, still
// within the fixed step.
TEST_F(OrderingTest, SequenceStartedInAContactRunsItsFirstPartInsideTheHandler) {
    GameObject* gate = box("gate", {0, 0, 0}, true);
    OrdProbe* g = probe(gate, "gate");
    box("item", {0, 0, 5}, false);
    frames(1);
    notes().clear();
    bool running = false;
    g->onEnter = [&running](OrdProbe& self, Collider&) {
        const SequenceRef s = self.startCoroutine([](OrdProbe* me) -> Co {
            me->note(me->world().time().inFixedStep ? "cut1 in fixed step" : "cut1 elsewhere");
            co_await nextFrame();
            me->note("cut2");
        }(&self));
        running = s.running();
        self.note("handler end");
    };
    world.findPath("item")->transform().setPosition({0, 0, 0});
    frames(1);
    EXPECT_EQ(notes(), (Notes{"gate.enter:item", "gate.cut1 in fixed step", "gate.handler end"}));
    EXPECT_TRUE(running);
    frames(1);
    EXPECT_EQ(notes().back(), "gate.cut2");
}

// A frame with a long delta runs all its fixed steps before its single end-of-frame step: a guard
// set in a fixed step and cleared at the end of the frame admits one report per frame.
TEST_F(OrderingTest, AllFixedStepsOfAFrameComeBeforeItsSingleEndOfFrameStep) {
    GameObject* o = world.createObject("o");
    OrdProbe* p = probe(o, "p");
    bool once = false;
    p->onFixed = [&once](OrdProbe& self) {
        if (once) {
            self.note("refused");
            return;
        }
        once = true;
        self.note("admitted");
        self.startCoroutine([](OrdProbe* me, bool* guard) -> Co {
            co_await endOfFrame();
            *guard = false;
            me->note("cleared");
        }(&self, &once));
    };
    int ends = 0;
    frames(1);
    p->startCoroutine([](int* n) -> Co {
        for (;;) {
            co_await endOfFrame();
            ++*n;
        }
    }(&ends));
    for (int f = 0; f < 2; ++f) {
        notes().clear();
        ends = 0;
        world.frame(0.1);
        ASSERT_GE(notes().size(), 4u) << "a long frame runs several fixed steps";
        Notes expect{"p.admitted"};
        expect.insert(expect.end(), notes().size() - 2, "p.refused");
        expect.push_back("p.cleared");
        EXPECT_EQ(notes(), expect);
        EXPECT_EQ(ends, 1);
    }
}

// An object destroyed by a contact handler in one fixed step is purged before the next fixed
// step of the same frame: it gets no more physics-step callbacks and makes no contacts there.
TEST_F(OrderingTest, ObjectDestroyedInAFixedStepIsGoneBeforeTheNextFixedStep) {
    GameObject* w = world.createObject("W");
    OrdProbe* witness = probe(w, "w");
    GameObject* g1 = box("G1", {0, 0, 10}, true);
    OrdProbe* first = probe(g1, "g1");
    probe(box("G2", {0, 0, 12}, true), "g2");
    GameObject* x = box("X", {0, 0, 8}, false);
    OrdProbe* mover = probe(x, "x");
    Ref<GameObject> xRef = x;
    frames(1);
    notes().clear();
    witness->onFixed = [](OrdProbe& self) { self.note("fixed"); };
    witness->onUpdate = [&xRef](OrdProbe& self) { self.note(xRef ? "update: X alive" : "update: X gone"); };
    mover->onFixed = [](OrdProbe& self) {
        self.note("fixed");
        self.transform().setPosition(self.transform().position() + glm::vec3(0, 0, 2)); // G1, then G2
    };
    first->onEnter = [](OrdProbe& self, Collider& other) { self.world().destroy(&other.gameObject()); };
    world.frame(0.1);
    Notes expect{"w.fixed", "x.fixed", "g1.enter:X", "x.enter:G1", "x.disable", "x.destroy"};
    ASSERT_GT(notes().size(), expect.size() + 1);
    expect.insert(expect.end(), notes().size() - expect.size() - 1, "w.fixed");
    expect.push_back("w.update: X gone");
    EXPECT_EQ(notes(), expect);
    EXPECT_FALSE(anyStartsWith("g2."));
}

// The handler that destroys an object still sees it whole until it returns, and the destroyed
// object's own side of the same contact is still delivered.
TEST_F(OrderingTest, DestroyedObjectStaysUsableForTheRestOfTheHandler) {
    GameObject* gate = box("gate", {0, 0, 0}, true);
    OrdProbe* g = probe(gate, "gate");
    GameObject* item = box("item", {0, 0, 5}, false);
    probe(item, "item");
    Ref<GameObject> itemRef = item;
    frames(1);
    notes().clear();
    g->onEnter = [](OrdProbe& self, Collider& other) {
        GameObject& o = other.gameObject();
        Ref<GameObject> ref = &o;
        self.world().destroy(&o);
        const glm::vec3 pos = o.transform().position();
        OrdProbe* p = o.getComponent<OrdProbe>();
        p->Hit();
        self.note(std::string(ref && o.destroyRequested() ? "still there" : "gone") +
                  " at z=" + std::to_string(static_cast<int>(pos.z)) + ", label " + p->label);
    };
    item->transform().setPosition({0, 0, 0});
    frames(1);
    EXPECT_EQ(notes(), (Notes{"gate.enter:item", "item.Hit", "gate.still there at z=0, label item", "item.enter:gate",
                              "item.disable", "item.destroy"}));
    EXPECT_FALSE(itemRef);
}

// A loose item touched by two others in one step hears both contacts: pairs in order of their
// lower object id, and within a pair the lower object id first.
TEST_F(OrderingTest, TwoContactsOnOneObjectInOneStepAreDeliveredInIdOrder) {
    struct Case {
        const char* creation; // creation order of Left, Loose and Right (object ids follow it)
        Notes expect;
    } cases[] = {
        {"ALB", {"A.enter:L", "L.enter:A", "L.enter:B", "B.enter:L"}},
        {"BAL", {"B.enter:L", "L.enter:B", "A.enter:L", "L.enter:A"}},
        {"LBA", {"L.enter:B", "B.enter:L", "L.enter:A", "A.enter:L"}},
        {"BLA", {"B.enter:L", "L.enter:B", "L.enter:A", "A.enter:L"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.creation);
        World w;
        std::vector<Ref<GameObject>> made;
        for (const char* n = c.creation; *n; ++n) {
            const std::string name(1, *n);
            // Left and right overlap the loose one (the trigger) but not each other.
            const float x = name == "A" ? -0.8f : name == "B" ? 0.8f : 0.0f;
            GameObject* o = w.createObject(name);
            o->transform().setPosition({x, 0, 0});
            o->addComponent<BoxCollider>()->isTrigger = name == "L";
            o->addComponent<OrdProbe>()->label = name;
            made.emplace_back(o);
        }
        notes().clear();
        w.frame(kStep);
        EXPECT_EQ(notes().size(), 3u + 4) << "three first-active steps, then the contacts";
        EXPECT_EQ(Notes(notes().end() - std::min<std::ptrdiff_t>(4, notes().size()), notes().end()), c.expect);
    }
}

// A sequence that waits for the end of the frame, started inside a contact, runs its first step
// there and its second at the end of the same frame, then one step per frame also at time scale 0
// (the pause asked for in the contact applies from the next frame).
TEST_F(OrderingTest, EndOfFrameSequenceFromAContactAdvancesOncePerFrameAlsoWhenPaused) {
    GameObject* gate = box("gate", {0, 0, 0}, true);
    OrdProbe* g = probe(gate, "gate");
    GameObject* item = box("item", {0, 0, 5}, false);
    frames(1);
    notes().clear();
    std::uint64_t contactFrame = 0;
    g->onEnter = [&contactFrame](OrdProbe& self, Collider&) {
        contactFrame = self.world().time().frame;
        self.world().setTimeScale(0);
        self.startCoroutine([](OrdProbe* me) -> Co {
            for (int i = 0; i < 6; ++i) {
                const FrameTime& t = me->world().time();
                me->note("fill" + std::to_string(i) + " frame " + std::to_string(t.frame) +
                         (t.inFixedStep ? " contact" : " end"));
                if (i < 5) co_await endOfFrame();
            }
        }(&self));
    };
    item->transform().setPosition({0, 0, 0});
    frames(8);
    ASSERT_NE(contactFrame, 0u);
    const auto at = [&](int i, std::uint64_t f, const char* where) {
        return "gate.fill" + std::to_string(i) + " frame " + std::to_string(contactFrame + f) + where;
    };
    EXPECT_EQ(notes(), (Notes{"gate.enter:item", at(0, 0, " contact"), at(1, 0, " end"), at(2, 1, " end"),
                              at(3, 2, " end"), at(4, 3, " end"), at(5, 4, " end")}));
    EXPECT_EQ(world.time().dt, 0.0f);
}

// A time-scale change made during a frame applies from the next frame: the current frame keeps its
// delta, and waits and delayed calls already due in it still run.
TEST_F(OrderingTest, TimeScaleChangeDuringAFrameTakesEffectNextFrame) {
    GameObject* o = world.createObject("o");
    OrdProbe* p = probe(o, "p");
    frames(1);
    notes().clear();
    const std::uint64_t pauseFrame = world.time().frame + 1;
    p->onFixed = [](OrdProbe& self) { self.note("fixed"); };
    p->onUpdate = [pauseFrame](OrdProbe& self) {
        self.note(self.world().time().dt > 0 ? "update moving" : "update still");
        if (self.world().time().frame == pauseFrame) self.world().setTimeScale(0);
    };
    p->onLate = [](OrdProbe& self) { self.note(self.world().time().dt > 0 ? "late moving" : "late still"); };
    p->startCoroutine([](OrdProbe* self) -> Co {
        co_await seconds(0.01f);
        self->note("waited");
    }(p));
    p->invoke("Hit", 0.01f); // due this frame
    p->invoke("Hit", 0.03f); // due next frame, which is paused
    frames(2);
    EXPECT_EQ(notes(), (Notes{"p.fixed", "p.update moving", "p.waited", "p.Hit", "p.late moving", "p.update still",
                              "p.late still"}));
    EXPECT_EQ(p->hits, 1);
}

// The same for a pause asked for inside a fixed step: the frame's other fixed steps were already
// owed by its game time and still run in it, and resuming later brings no burst of catch-up steps.
TEST_F(OrderingTest, PauseInAFixedStepLetsTheFramesRemainingFixedStepsRun) {
    GameObject* o = world.createObject("o");
    OrdProbe* p = probe(o, "p");
    frames(1);
    int steps = 0;
    bool pause = true;
    p->onFixed = [&steps, &pause](OrdProbe& self) {
        ++steps;
        if (pause) self.world().setTimeScale(0);
        pause = false;
    };
    world.frame(0.1);
    const double fixedAtPause = world.time().fixedTime;
    EXPECT_GE(steps, 4) << "every fixed step the frame's game time owes";
    EXPECT_NEAR(world.time().gameTime - world.time().fixedTime, 0.0, world.time().fixedDt);
    frames(5);
    EXPECT_EQ(world.time().fixedTime, fixedAtPause);
    world.setTimeScale(1);
    steps = 0;
    world.frame(kStep);
    EXPECT_EQ(steps, 1) << "one frame of 0.02 s after the pause is one fixed step";
}

} // namespace
