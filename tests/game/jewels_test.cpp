// The jewel item: its contact table (looks, score, cues, cuts), joins and following, the fill,
// the water gates and the chain cuts at a jewel, on rigs built in code.
#include "audio/audio_script.h"
#include "game/diamond_pickup.h"
#include "game/game_manager.h"
#include "game/ia.h"
#include "platform/audio_source.h"
#include "platform/audio_system.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/render_components.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "tests/game/flow_fixture.h"
#include "tests/game/game_test.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace chainrunner::test {
namespace {

// Drives the jewel component through its contacts on small worlds assembled in code and checks
// looks, score, label, cues, chain and position afterwards. makeJewel builds one wired item;
// JewelTest supplies the holder, score and sound source around it. Gates act only on a chained
// jewel, so tests first join it through the holder or an already chained jewel, or set its flag by
// hand, and then touch the gate. Gate contacts are direct calls to onTriggerEnter; physics is
// stepped only where a real overlap between jewels or with the holder is under test. JewelCutTest
// uses a whole level rig instead, because it needs the Fail panel.
constexpr double kFrame = 1.0 / 60.0;

// The look objects of a jewel, by field name.
const char* const kLooks[] = {"stone", "roundshap", "Ring", "DullDiamond", "stones",   "spawn",       "spawn_",
                              "blue",  "dull",      "red",  "bluering",    "Nacklace", "Rednacklace", "sellspawn"};

// Borrowed pointers into the world that built the jewel. They dangle once the object is destroyed,
// so a test that expects destruction must hold an eng::Ref rather than read obj afterwards.
struct Jewel {
    eng::GameObject* obj = nullptr;
    DiamondPickup* d = nullptr;
    eng::BoxCollider* col = nullptr;
    eng::Text* label = nullptr;
    std::map<std::string, eng::GameObject*> looks;
    eng::GameObject* diamond = nullptr;
    eng::MeshRenderer* redRenderer = nullptr;
    eng::MeshRenderer* ringRenderer = nullptr; // on a child of Ring
};

// Builds a jewel with every look as a child switched to `lookOn`. Ring carries its renderer on a
// child, as a ring model does.
Jewel makeJewel(eng::World& w, const std::string& name, glm::vec3 pos, bool lookOn) {
    Jewel j;
    j.obj = w.createObject(name);
    j.obj->setTag("Cup");
    j.obj->transform().setPosition(pos);
    j.col = j.obj->addComponent<eng::BoxCollider>();
    j.col->isTrigger = true;
    // The 0.8 edge gives each jewel a reach of 0.4 from its centre, so two jewels overlap below
    // 0.8 units apart. The join test places its jewels by this number.
    j.col->size = glm::vec3(0.8f);
    j.d = j.obj->addComponent<DiamondPickup>();
    // The field name serves both as the object's name and as its key in looks. That lets a test
    // check a look by the name in its table, and find a copy as "sellspawn(Clone)".
    for (const char* n : kLooks) {
        eng::GameObject* o = w.createObject(n, &j.obj->transform());
        o->setActive(lookOn);
        j.looks[n] = o;
    }
    eng::GameObject* band = w.createObject("Band", &j.looks["Ring"]->transform());
    j.ringRenderer = band->addComponent<eng::MeshRenderer>();
    // Kept out of kLooks because gates never switch this object off; they only disable its
    // renderer, which is therefore recorded separately.
    eng::GameObject* red = w.createObject("redDiamond", &j.obj->transform());
    j.redRenderer = red->addComponent<eng::MeshRenderer>();
    j.diamond = w.createObject("Diamond", &j.obj->transform());
    // Non-zero x and z let the fill test show that only the height is written: the position goes
    // from (0.1, 0, 0.2) to (0.1, 9.6, 0.2).
    j.diamond->transform().setLocalPosition({0.1f, 0.0f, 0.2f});
    // Starts hidden whatever lookOn says, since the fill has to switch it on itself once it is
    // high enough.
    j.diamond->setActive(false);
    j.label = w.createObject("Label", &j.obj->transform())->addComponent<eng::Text>();

    DiamondPickup& d = *j.d;
    d.stone = j.looks["stone"];
    d.roundshap = j.looks["roundshap"];
    d.Ring = j.looks["Ring"];
    d.redDiamond = red;
    d.DullDiamond = j.looks["DullDiamond"];
    d.Diamond = j.diamond;
    d.MyText = j.label;
    d.stones = j.looks["stones"];
    d.spawn = j.looks["spawn"];
    d.sellspawn = j.looks["sellspawn"];
    d.spawn_ = j.looks["spawn_"];
    d.blue = j.looks["blue"];
    d.dull = j.looks["dull"];
    d.red = j.looks["red"];
    d.bluering = j.looks["bluering"];
    d.Nacklace = j.looks["Nacklace"];
    d.Rednacklace = j.looks["Rednacklace"];
    return j;
}

// A runner that only offers what the jewels use (disabled: it neither starts nor steers), a level
// controller that only keeps the score, and the cue source with the clips the jewels play.
class JewelTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // Must be set before the first "sfx:" clip is requested below, as those names are looked
        // up in this directory.
        w.audio().sfxDir = CHAINRUNNER_SFX_DIR;
        eng::GameObject* audioObj = w.createObject("Audio");
        source = audioObj->addComponent<eng::AudioSource>();
        cues = audioObj->addComponent<AudioScript>();
        // A clip that fails to load is reported with its error but does not stop the setup, so one
        // run names every missing clip.
        auto clip = [this](const char* n) {
            std::string error;
            auto c = w.audio().clip(std::string("sfx:") + n, &error);
            EXPECT_TRUE(c) << error;
            return c;
        };
        // The tests recognise a cue only by the clip name given here, not by the field. The
        // "stone" gate, for instance, is expected to play "coffee", the clip held by the coffee
        // field.
        cues->Hand = clip("hand");
        cues->Hardlesound = clip("hurdle");
        cues->tag = clip("tag");
        cues->pickcupSound = clip("pickcup");
        cues->coffee = clip("coffee");
        cues->diamondsound = clip("diamond");
        cues->zeroLife = clip("zerolife");
        cues->Capcup = clip("capcup");
        cues->coffeefill = clip("coffeefill");

        gm = w.createObject("GameManager")->addComponent<GameManager>();
        gm->setEnabled(false);

        player = w.createObject("Player");
        ia = player->addComponent<IA>();
        ia->setEnabled(false);
        holder = w.createObject("Holder", &player->transform());
        holder->setTag("Player");
        holderCol = holder->addComponent<eng::BoxCollider>();
        // A reach of 0.25 from the centre. With a jewel's 0.4 the holder touches jewels closer
        // than 0.65 along an axis.
        holderCol->size = glm::vec3(0.5f);
        picked = w.createObject("PickedCups", &player->transform());
        fx = w.createObject("HurdleFx");
        // The template stays inactive so that a clone is inactive too unless the cut switches it
        // on. The contact table tells a failing cut from a plain one by exactly that.
        fx->setActive(false);
        ia->PlayerHolderActual = holder;
        ia->PickedCups = picked;
        ia->HurdleParticles = fx;
    }

    Jewel jewel(const std::string& name, glm::vec3 pos, bool lookOn = false) { return makeJewel(w, name, pos, lookOn); }
    // Gates are parked far apart so that physics never pairs them with anything.
    eng::Collider* gate(const std::string& tag) {
        eng::GameObject* o = w.createObject("Gate-" + tag);
        o->setTag(tag);
        // The first gate stands at z 1000, the next at 1010, and so on. The counter belongs to the
        // fixture, so gates made in a loop never share a spot.
        o->transform().setPosition({0, 0, 1000.0f + 10.0f * static_cast<float>(m_gates++)});
        auto* c = o->addComponent<eng::BoxCollider>();
        c->isTrigger = true;
        return c;
    }
    void frames(int n, double dt = kFrame) {
        for (int i = 0; i < n; ++i)
            w.frame(dt);
    }
    // Runs frames until fixedTime changes, because one 1/60 frame need not contain a physics step.
    // It returns only if the clock is advancing, so don't call it while time is stopped.
    void stepPhysics() {
        const double before = w.time().fixedTime;
        while (w.time().fixedTime == before)
            w.frame(kFrame);
    }
    std::vector<std::string> chainNames() const {
        std::vector<std::string> out;
        // An entry whose object has been destroyed reads as "?", so a stale link shows up in the
        // comparison instead of being followed.
        for (const auto& c : ia->Cups)
            out.push_back(c ? c->name() : "?");
        return out;
    }
    // Clips the source started since the last call (the first cue of a row starts the idle
    // source; later cues of the row only become its current clip).
    std::vector<std::string> started() {
        std::vector<std::string> out;
        for (const auto& r : w.audio().nullBackend()->history())
            out.push_back(r.clip);
        // Clearing makes each call report only what is new. Tests also call this and ignore the
        // result, to drop the sounds of their own preparation.
        w.audio().nullBackend()->clearHistory();
        return out;
    }
    std::string currentClip() const { return source->clip ? source->clip->name : ""; }
    std::vector<eng::GameObject*> named(const std::string& name) const {
        std::vector<eng::GameObject*> out;
        // Objects already marked for destruction are skipped, as they stay in the world's list
        // until the end of the phase and would be counted twice over otherwise.
        for (eng::GameObject* o : w.objects())
            if (o->name() == name && !o->destroyRequested()) out.push_back(o);
        return out;
    }

    eng::World w{CHAINRUNNER_ASSET_DIR};
    eng::AudioSource* source = nullptr;
    AudioScript* cues = nullptr;
    GameManager* gm = nullptr;
    eng::GameObject *player = nullptr, *holder = nullptr, *picked = nullptr, *fx = nullptr;
    eng::BoxCollider* holderCol = nullptr;
    IA* ia = nullptr;

private:
    int m_gates = 0;
};

// Runs each gate against four jewels: chained or loose, with its looks all off or all on. Both
// starting states are needed: a look that should be switched on proves nothing if it was on
// already, and a look the row doesn't mention must be left alone in either state. Loose jewels
// must show no change at all.
TEST_F(JewelTest, TheContactTableOnChainedAndLooseJewels) {
    enum class Cut { None, WithFailure, WithoutFailure };
    struct Row {
        const char* tag;
        // Only the looks that the gate changes are listed. One found in neither set is expected to
        // keep its starting state.
        std::set<std::string> shown, hidden;
        bool scores;
        // started and current differ when a row plays two cues: "ring" starts "capcup" on the idle
        // source, then "pickcup" merely replaces the current clip.
        std::vector<std::string> started; // clips the idle source starts
        const char* current;              // the source's clip afterwards ("" none)
        bool redOff, ringOff;             // renderers switched off
        Cut cut;
    };
    // The ring and necklace rows hide the same earlier looks, so they share this set.
    const std::set<std::string> reset = {"stone", "roundshap", "stones", "DullDiamond", "dull", "blue"};
    const Row rows[] = {
        {"stone", {"stones"}, {"stone", "roundshap", "dull"}, true, {"coffee"}, "coffee", false, false, Cut::None},
        {"blue",
         {"dull"},
         {"bluering", "stone", "red", "roundshap", "stones", "Rednacklace"},
         true,
         {"diamond"},
         "diamond",
         true,
         true,
         Cut::None},
        {"handle", {"spawn", "roundshap"}, {"stone"}, true, {"zerolife"}, "zerolife", false, false, Cut::None},
        {"vfx", {"spawn_"}, {}, false, {"coffee"}, "coffee", false, false, Cut::None},
        {"ring", {"Ring"}, reset, true, {"capcup"}, "pickcup", true, false, Cut::None},
        {"Nacklace", {"Nacklace"}, reset, true, {"capcup"}, "pickcup", true, false, Cut::None},
        {"water",
         {"red", "blue"},
         {"DullDiamond", "dull"},
         false,
         {"coffeefill"},
         "coffeefill",
         false,
         false,
         Cut::None},
        {"deepthWater",
         {"red"},
         {"DullDiamond", "dull", "blue"},
         false,
         {"coffeefill"},
         "coffeefill",
         false,
         false,
         Cut::None},
        {"Hurdle", {}, {}, false, {"hurdle"}, "hurdle", false, false, Cut::WithFailure},
        {"hurdlespawn", {"sellspawn"}, {}, false, {"tag"}, "tag", false, false, Cut::WithoutFailure},
        {"Box", {}, {}, false, {"pickcup"}, "pickcup", false, false, Cut::WithoutFailure},
        {"Coffee", {}, {}, false, {}, "", false, false, Cut::None},
        {"Tag", {}, {}, false, {}, "", false, false, Cut::None}, // a cup gate: nothing
    };

    Jewel head = jewel("Head", {0, 0, 0});
    frames(1);
    // The head stays chained through the whole table, and each chained case is joined by its
    // touch.
    head.d->onTriggerEnter(*holderCol);
    ASSERT_EQ(chainNames(), std::vector<std::string>{"Head"});

    int n = 0;
    for (const Row& row : rows) {
        for (const bool chained : {true, false}) {
            for (const bool lookOn : {false, true}) {
                SCOPED_TRACE(std::string(row.tag) + (chained ? " chained" : " loose") + (lookOn ? ", looks on" : ""));
                ++n;
                Jewel j = jewel("J" + std::to_string(n), {20.0f * static_cast<float>(n), 0, 0}, lookOn);
                frames(1);
                // Joining adds a point, writes the toucher's label and plays "hand", so the
                // baseline below must be set after it, not before.
                if (chained) head.d->onTriggerEnter(*j.col);
                ASSERT_EQ(j.d->AddedInBodyParts, chained);
                // From 10 a scoring gate gives 11 and the label "$:11". The "-" in the label shows
                // that a gate without score wrote nothing there.
                gm->score = 10;
                j.label->text = "-";
                // The source must be idle with no clip, or the gate's first cue would not start it
                // and the history would stay empty.
                cues->StopAudio();
                source->clip = {};
                started();
                eng::log().takeNew();
                // The position and the reference are taken before the contact, because a cut moves
                // the jewel towards destruction and both are needed to judge the result.
                const glm::vec3 at = j.obj->transform().position();
                const eng::Ref<eng::GameObject> ref = j.obj;

                j.d->onTriggerEnter(*gate(row.tag));

                // The starting state is the default; the row overrides it only on a chained jewel.
                for (const char* look : kLooks) {
                    bool expected = lookOn;
                    if (chained && row.shown.count(look)) expected = true;
                    if (chained && row.hidden.count(look)) expected = false;
                    EXPECT_EQ(j.looks[look]->activeSelf(), expected) << look;
                }
                EXPECT_TRUE(j.d->redDiamond->activeSelf()) << "the red diamond's object always stays";
                EXPECT_EQ(j.redRenderer->enabled(), !(chained && row.redOff));
                EXPECT_EQ(j.ringRenderer->enabled(), !(chained && row.ringOff));
                const bool scores = chained && row.scores;
                EXPECT_EQ(gm->score, scores ? 11 : 10);
                EXPECT_EQ(j.label->text, scores ? "$:11" : "-");
                EXPECT_EQ(started(), chained ? row.started : std::vector<std::string>{});
                EXPECT_EQ(currentClip(), chained ? row.current : "");
                const Cut cut = chained ? row.cut : Cut::None;
                EXPECT_EQ(j.col->enabled(), cut == Cut::None) << "a cut switches the jewel's collider off first";
                EXPECT_FALSE(eng::log().contains("ring renderer"));

                // The cut runs at once; the jewel goes at the end of the phase, the head stays.
                const auto effects = named("HurdleFx(Clone)");
                // One effect copy per cut, placed where the jewel was. It is active only for
                // "Hurdle", the one cut marked WithFailure.
                ASSERT_EQ(effects.size(), cut == Cut::None ? 0u : 1u);
                if (cut != Cut::None) {
                    EXPECT_EQ(effects[0]->activeSelf(), cut == Cut::WithFailure);
                    expectNear(effects[0]->transform().position(), at);
                }
                const auto sold = named("sellspawn(Clone)");
                // With the looks off, sellspawn itself ends up on while its copy stays off. The
                // copy therefore reflects the state before the gate shows sellspawn, and that
                // order has to be kept.
                ASSERT_EQ(sold.size(), chained && std::string(row.tag) == "hurdlespawn" ? 1u : 0u);
                if (!sold.empty()) {
                    EXPECT_EQ(sold[0]->transform().parent(), nullptr);
                    expectNear(sold[0]->transform().position(), at);
                    EXPECT_EQ(sold[0]->activeSelf(), lookOn) << "the copy is as active as sellspawn was";
                }
                // Lets the pending destruction finish. Only then does the reference turn empty
                // after a cut.
                frames(1);
                EXPECT_EQ(static_cast<bool>(ref), cut == Cut::None);
                // The head alone counts 1; a chained jewel that survives its gate makes it 2.
                EXPECT_EQ(ia->Cups.size(), cut == Cut::None && chained ? 2u : 1u);
                // The next case counts clones by name and expects the chain to hold the head only,
                // so leftovers are removed here. Popping from the back keeps the head, which
                // joined first, and the final frame completes the destruction.
                for (eng::GameObject* o : effects)
                    w.destroy(o);
                for (eng::GameObject* o : sold)
                    w.destroy(o);
                if (ref) w.destroy(ref.get());
                while (ia->Cups.size() > 1)
                    ia->Cups.pop_back();
                frames(1);
            }
        }
    }
}

// Here joins go through real physics overlaps. B, C and Late start far along z, so at first only A
// lies on the holder; each later join is caused by moving a jewel into place.
TEST_F(JewelTest, JewelsJoinFromTheCharacterOnceThenThroughTheChainAndFollow) {
    Jewel a = jewel("A", {0, 0, 0});
    Jewel b = jewel("B", {0, 0, 50});
    Jewel c = jewel("C", {0, 0, 80});
    Jewel late = jewel("Late", {0, 0, 120});
    frames(1);
    EXPECT_EQ(a.d->scoreKeeper(), gm);
    EXPECT_EQ(DiamondPickup::inst.get(), late.d) << "the jewel created last";

    // The character's contact: the head snaps onto the holder, no score, no cue.
    stepPhysics();
    ASSERT_EQ(chainNames(), std::vector<std::string>{"A"});
    EXPECT_TRUE(ia->Once);
    EXPECT_EQ(a.obj->transform().parent(), &picked->transform());
    EXPECT_EQ(gm->score, 0);
    EXPECT_TRUE(started().empty());
    // A second of frames lets the following settle before the position is compared.
    frames(60);
    expectNear(a.obj->transform().position(), {0, 0.15f, 0}, 1e-3f);

    // A second jewel touched by the character directly does not join.
    late.d->onTriggerEnter(*holderCol);
    EXPECT_FALSE(late.d->AddedInBodyParts);

    // Through the chain: it joins at the end, 1 unit along world z behind, the toucher's label.
    b.obj->transform().setPosition(a.obj->transform().position() + glm::vec3(0, 0, 0.7f));
    // At 0.7 from A the boxes overlap (0.4 + 0.4 = 0.8) but B misses the holder (0.4 + 0.25 =
    // 0.65), so the join can only come from A.
    stepPhysics();
    ASSERT_EQ(chainNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(gm->score, 1);
    EXPECT_EQ(a.label->text, "$:1");
    EXPECT_EQ(started(), std::vector<std::string>{"hand"});
    frames(60);
    expectNear(b.obj->transform().position(), a.obj->transform().position() + glm::vec3(0, 0, 1), 1e-3f);

    // Touched by both chained jewels in one step: it joins once, at the end, and scores once.
    c.obj->transform().setPosition((a.obj->transform().position() + b.obj->transform().position()) * 0.5f);
    // C sits about 0.5 from both A and B, inside the 0.8 reach of each, so one step brings two
    // contacts. The score must go from 1 to 2, not 3.
    stepPhysics();
    ASSERT_EQ(chainNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(gm->score, 2);

    // Touching a jewel that is already chained changes nothing.
    a.d->onTriggerEnter(*c.col);
    c.d->onTriggerEnter(*a.col);
    EXPECT_EQ(chainNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(gm->score, 2);

    // The same gate twice runs its steps and its score step twice.
    eng::Collider* stone = gate("stone");
    // Gates keep no record of jewels already served: two contacts take the score from 2 to 4, and
    // the label written is that of C, which touched the gate.
    c.d->onTriggerEnter(*stone);
    c.d->onTriggerEnter(*stone);
    EXPECT_EQ(gm->score, 4);
    EXPECT_EQ(c.label->text, "$:4");
}

// Traces the fill level step by step. Each step adds 1; the first runs inside the contact call
// itself and the others once per frame, until the level reaches 12.6.
TEST_F(JewelTest, TheFillRaisesTheDiamondStopsAtAnyContactEndAndResumes) {
    Jewel a = jewel("A", {0, 0, 0});
    frames(1);
    a.d->onTriggerEnter(*holderCol);
    eng::Collider* coffee = gate("Coffee");
    const auto level = [&] { return a.d->coffeeLevel(); };

    a.d->onTriggerEnter(*coffee);
    EXPECT_NEAR(level(), 7.6f, 1e-4f);
    EXPECT_FALSE(a.diamond->activeSelf()) << "7.6 is not shown yet";
    frames(1);
    EXPECT_TRUE(a.diamond->activeSelf());
    frames(1);
    // The steps so far were 7.6 in the contact, then 8.6 and 9.6 in the two frames. The gate
    // ending here is a different one, yet it stops the fill, so the three further frames leave
    // 9.6.
    a.d->onTriggerExit(*gate("stone")); // any contact end, after three steps
    frames(3);
    EXPECT_NEAR(level(), 9.6f, 1e-4f);
    expectNear(a.diamond->transform().localPosition(), {0.1f, 9.6f, 0.2f});

    // The next gate goes on from there; at time scale 0 it still steps once per frame.
    w.setTimeScale(0);
    // The contact steps to 10.6 at once, then two frames reach 11.6 and 12.6; the remaining three
    // of the five add nothing because the jewel is full.
    a.d->onTriggerEnter(*coffee);
    frames(5);
    EXPECT_NEAR(level(), 12.6f, 1e-4f);
    expectNear(a.diamond->transform().localPosition(), {0.1f, 12.6f, 0.2f});
    w.setTimeScale(1);

    // A full jewel gains nothing more; two overlapping fills on a fresh one step twice a frame.
    a.d->onTriggerEnter(*coffee);
    frames(2);
    EXPECT_NEAR(level(), 12.6f, 1e-4f);
    Jewel b = jewel("B", {0, 0, 30});
    frames(1);
    // B has to be chained first, or the coffee gate would be ignored.
    a.d->onTriggerEnter(*b.col);
    b.d->onTriggerEnter(*coffee);
    b.d->onTriggerEnter(*coffee);
    // The two contacts give 7.6 and 8.6, and in one frame each running fill adds a step: 9.6, then
    // 10.6.
    frames(1);
    EXPECT_NEAR(b.d->coffeeLevel(), 10.6f, 1e-4f);
    // A single contact end stops both fills. Since 10.6 is still two steps short of full, a fill
    // left running would show in the next two frames.
    b.d->onTriggerExit(*coffee);
    frames(2);
    EXPECT_NEAR(b.d->coffeeLevel(), 10.6f, 1e-4f);
}

TEST_F(JewelTest, WaterGatesMoveTheJewelToTheirHeightInHalfASecondLinearly) {
    struct Case {
        const char* tag;
        float y;
    };
    for (const Case k : {Case{"water", -0.42f}, Case{"deepthWater", 0.06f}}) {
        SCOPED_TRACE(k.tag);
        // A loose jewel never follows, so only the tween moves it.
        Jewel j = jewel(std::string("J-") + k.tag, {3, 1.0f, 40});
        frames(1);
        // Gates ignore a loose jewel, so the flag is set directly. Joining through the chain would
        // make it follow, and that would move it as well as the tween.
        j.d->AddedInBodyParts = true; // joined, but not following anyone
        const float y0 = j.obj->transform().position().y;
        j.d->onTriggerEnter(*gate(k.tag));
        // 15 frames are 0.25 s, half the way. For "water" that is 1.0 + (-0.42 - 1.0) * 0.5 =
        // 0.29; an eased curve may also pass this midpoint, so the check bears mainly on the
        // timing.
        frames(15);
        EXPECT_NEAR(j.obj->transform().position().y, y0 + (k.y - y0) * 0.5f, 0.02f) << "linear";
        // 31 frames in total, one more than the half second needs, so rounding in the summed frame
        // times can't leave the tween just short of its end.
        frames(16);
        EXPECT_NEAR(j.obj->transform().position().y, k.y, 1e-4f);
        EXPECT_FLOAT_EQ(j.obj->transform().position().x, 3.0f);
    }
}

TEST_F(JewelTest, ABlueGateOnAJewelWhoseRingHasNoRendererGoesOnWithTheRestOfTheRow) {
    Jewel a = jewel("A", {0, 0, 0});
    w.destroy(&a.ringRenderer->gameObject()); // the ring keeps no renderer at all
    // The frame completes the destruction, so the gate really finds no renderer under Ring.
    frames(1);
    a.d->onTriggerEnter(*holderCol);
    a.d->onTriggerEnter(*gate("blue"));
    // The missing renderer is only logged. The look, the red renderer, the score and the cue
    // checked below must still follow, so the row may not return early.
    EXPECT_TRUE(eng::log().contains("has no ring renderer"));
    EXPECT_TRUE(a.looks["dull"]->activeSelf());
    EXPECT_FALSE(a.redRenderer->enabled());
    EXPECT_EQ(gm->score, 1);
    EXPECT_EQ(a.label->text, "$:1");
    EXPECT_EQ(started(), std::vector<std::string>{"diamond"});
}

TEST_F(JewelTest, CashReleasesThePickupsFirstChildWhereItStands) {
    Jewel a = jewel("A", {0, 0, 0});
    eng::Collider* pickup = gate("Cash");
    eng::GameObject* bill = w.createObject("Bill", &pickup->transform());
    bill->transform().setLocalPosition({0, 1, 0});
    // Inactive like its release expects: the contact has to switch the bill on itself.
    bill->setActive(false);
    frames(1);
    a.d->onTriggerEnter(*holderCol);
    // Read before the contact, while the bill is still a child: the gate at z 1000 plus the local
    // offset gives (0, 1, 1000).
    const glm::vec3 where = bill->transform().position();
    a.d->onTriggerEnter(*pickup);
    EXPECT_FALSE(pickup->gameObject().activeSelf());
    EXPECT_FALSE(pickup->enabled());
    // The pickup's object is off by now, so the bill can be active in the hierarchy only if it was
    // detached from it.
    EXPECT_TRUE(bill->activeInHierarchy());
    EXPECT_EQ(bill->transform().parent(), nullptr);
    expectNear(bill->transform().position(), where);
    EXPECT_EQ(gm->score, 0);
}

TEST_F(JewelTest, OperationsAndFillAreRegisteredByName) {
    Jewel a = jewel("A", {0, 0, 0});
    frames(1);
    // The names are plain strings looked up at run time, so renaming the method without its
    // registration would still compile and fail only here.
    EXPECT_TRUE(eng::callOperation(*a.d, "Displaycoins", eng::Arg{}));
    EXPECT_TRUE(a.d->startCoroutine("FillWithCoffee"));
    // The first step runs inside startCoroutine, so the level is already 7.6 with no frame in
    // between.
    EXPECT_NEAR(a.d->coffeeLevel(), 7.6f, 1e-4f);
}

class JewelCutTest : public GameTest {};

// Each piece cuts the only jewel of a fresh level, so the chain ends empty in all three cases and
// the tag alone decides whether the level fails.
TEST_F(JewelCutTest, OnlyAHurdleThatEmptiesTheChainFailsTheLevel) {
    for (const char* tag : {"Hurdle", "Box", "hurdlespawn"}) {
        SCOPED_TRACE(tag);
        // A new world per tag keeps a failed level from carrying over into the next case.
        eng::World w{CHAINRUNNER_ASSET_DIR};
        LevelRig rig(w);
        Jewel j = makeJewel(w, "J", {0, 0, 500}, false);
        rig.frames(2);
        // The level is started through the menu before the jewel joins, so that the cut happens
        // during a running level.
        rig.menu->M_StartButton();
        rig.frames(2);
        j.d->onTriggerEnter(*rig.playerCollider);
        ASSERT_EQ(rig.ia->Cups.size(), 1u);
        eng::GameObject* piece = w.createObject(std::string("Piece-") + tag);
        piece->setTag(tag);
        piece->transform().setPosition({0, 0, 2000});
        auto* col = piece->addComponent<eng::BoxCollider>();
        col->isTrigger = true;
        j.d->onTriggerEnter(*col);
        // 90 frames are 1.5 s, time for the Fail panel to appear for "Hurdle" and for a wrong one
        // to show up for the other two.
        rig.frames(90);
        EXPECT_TRUE(rig.ia->Cups.empty());
        EXPECT_EQ(rig.panel("Fail")->activeSelf(), std::string(tag) == "Hurdle");
    }
}

} // namespace
} // namespace chainrunner::test
