// The camera rigs in the shipped levels: the chase view keeps the chain on screen as it grows,
// stays above the track's tall pieces, and the finish view holds the runner, the chain and the
// podium at once.
#include "game/autoplayer.h"
#include "game/camera_rig.h"
#include "game/game_types.h"
#include "game/ia.h"
#include "game/see_through.h"
#include "platform/audio_system.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/render_components.h"
#include "platform/world.h"
#include "tests/game/build_list_test.h"

#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace chainrunner::test {
namespace {

class CameraRigs : public BuildListTest {
protected:
    void play(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
            pilot.step(w, 1.0 / 60);
            w.frame(1.0 / 60);
        }
    }
    // The drawn camera, as the renderer picks it.
    const eng::Camera* drawn() const {
        const eng::Camera* best = nullptr;
        for (eng::Component* c : w.components())
            if (auto* cam = dynamic_cast<const eng::Camera*>(c); cam && cam->isActiveAndEnabled())
                if (!best || cam->depth > best->depth) best = cam;
        return best;
    }
    // Whether a world point lies inside the drawn camera's view, as it is drawn on the screen.
    bool onScreen(glm::vec3 p) const {
        const eng::Camera* cam = drawn();
        return cam && cam->contains(p, p);
    }
    int cupsOnScreen(int firstN) const {
        int n = 0;
        const auto& cups = IA::inst->Cups;
        for (int i = 0; i < firstN && i < static_cast<int>(cups.size()); ++i)
            if (eng::GameObject* c = cups[static_cast<std::size_t>(i)].get(); c && onScreen(c->transform().position()))
                ++n;
        return n;
    }

    Autoplayer pilot;
};

TEST_F(CameraRigs, TheChaseViewKeepsTheWholeChainInViewOnEveryScreenShapeAndStaysAboveTheTrack) {
    for (glm::ivec2 screen : {glm::ivec2(1080, 1920), glm::ivec2(1080, 2340)}) {
        SCOPED_TRACE(std::to_string(screen.x) + "x" + std::to_string(screen.y));
        w.ui().setCanvasSize({1080, 1920});
        w.ui().setScreenSize(screen);
        ASSERT_TRUE(load("9"));
        play(1.0);
        const eng::Camera* start = drawn();
        ASSERT_NE(start, nullptr);
        const glm::vec3 feet0 = IA::inst->PlayerHolderActual->transform().position();
        const float rise0 = start->transform().position().y - feet0.y;
        float lowest = 1e9f;
        for (int s = 0; s < 45 && IA::inst->Cups.size() < 60; ++s) {
            play(1.0);
            if (const eng::Camera* c = drawn()) {
                const glm::vec3 feet = IA::inst->PlayerHolderActual->transform().position();
                lowest = std::min(lowest, c->transform().position().y - feet.y);
            }
        }
        const std::size_t chain = IA::inst->Cups.size();
        ASSERT_GE(chain, 60u) << "the autoplayer should have built a long chain by now";
        const eng::Camera* cam = drawn();
        const CameraRig* rig = cam->gameObject().getComponent<CameraRig>();
        ASSERT_NE(rig, nullptr);
        ASSERT_GE(rig->frameCups, 100);
        // The runner and every chained item are wholly in view, as the frame is drawn.
        EXPECT_TRUE(onScreen(IA::inst->PlayerHolderActual->transform().position() + glm::vec3(0, 1, 0)));
        int inView = 0;
        for (const auto& c : IA::inst->Cups) {
            glm::vec3 lo, hi;
            ASSERT_TRUE(eng::worldBounds(*c, lo, hi));
            if (cam->contains(lo, hi)) ++inView;
        }
        EXPECT_EQ(inView, static_cast<int>(chain));
        // It pulled back and up for the chain, and never dropped to the gates' height.
        const float rise = cam->transform().position().y - IA::inst->PlayerHolderActual->transform().position().y;
        EXPECT_GT(rise, rise0 + 2.0f);
        EXPECT_GE(lowest, rig->clearance - rig->shakeAmount);
    }
}

TEST_F(CameraRigs, AGateBodyBetweenTheCameraAndTheChainFadesAndComesBack) {
    ASSERT_TRUE(load("9"));
    // Every see-through mesh's own opacity, as the level starts.
    std::map<const eng::MeshRenderer*, float> own;
    auto collect = [&](auto& self, const eng::GameObject& o) -> void {
        if (const auto* mr = o.getComponent<eng::MeshRenderer>()) own[mr] = mr->currentMaterial().color.a;
        for (const eng::GameObject* c : o.transform().children())
            self(self, *c);
    };
    for (eng::Component* c : w.components())
        if (dynamic_cast<const SeeThrough*>(c)) collect(collect, c->gameObject());
    ASSERT_FALSE(own.empty());
    // The share of its own opacity the most faded mesh of a gate shows.
    auto faded = [&](const eng::GameObject& gate) {
        float least = 1.0f;
        auto walk = [&](auto& self, const eng::GameObject& o) -> void {
            if (const auto* mr = o.getComponent<eng::MeshRenderer>(); mr && own.count(mr) && own[mr] > 0.0f)
                least = std::min(least, mr->currentMaterial().color.a / own[mr]);
            for (const eng::GameObject* c : o.transform().children())
                self(self, *c);
        };
        walk(walk, gate);
        return least;
    };
    // Play until a gate body hides part of the chain from the camera.
    const SeeThrough* hiding = nullptr;
    for (int s = 0; s < 60 * 60 && !hiding; ++s) {
        play(1.0 / 60);
        if (IA::inst->Cups.size() < 3) continue;
        for (eng::Component* c : w.components())
            if (auto* st = dynamic_cast<const SeeThrough*>(c); st && st->hiding() > 0) hiding = st;
    }
    ASSERT_NE(hiding, nullptr) << "the chain never passed behind a gate";
    const eng::GameObject& gate = hiding->gameObject();
    play(hiding->fadeTime + 0.05);
    EXPECT_NEAR(faded(gate), hiding->alpha, 0.01f) << gate.path();
    // Once the chain is past it, it shows again.
    for (int s = 0; s < 60 * 20 && hiding->hiding() > 0; ++s)
        play(1.0 / 60);
    EXPECT_EQ(hiding->hiding(), 0) << gate.path() << " hid the chain for 20 s";
    play(hiding->fadeTime + 0.05);
    EXPECT_FLOAT_EQ(faded(gate), 1.0f);
}

TEST_F(CameraRigs, TheFinishViewHoldsTheRunnerTheChainAndThePodium) {
    ASSERT_TRUE(load("1"));
    for (int s = 0; s < 60 && Autoplayer::levelState(w) != "complete"; ++s)
        play(1.0);
    ASSERT_EQ(Autoplayer::levelState(w), "complete");
    const eng::Camera* cam = drawn();
    ASSERT_NE(cam, nullptr);
    const CameraRig* rig = cam->gameObject().getComponent<CameraRig>();
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->mode, "finish");
    EXPECT_TRUE(onScreen(IA::inst->PlayerHolderActual->transform().position()));
    ASSERT_FALSE(IA::inst->Cups.empty());
    EXPECT_GE(cupsOnScreen(rig->maxCups), std::min<int>(rig->maxCups, static_cast<int>(IA::inst->Cups.size())) - 1);
    ASSERT_TRUE(rig->podium);
    for (eng::GameObject* step : rig->podium->transform().children())
        EXPECT_TRUE(onScreen(step->transform().position())) << step->name();
}

TEST_F(CameraRigs, AShakeDiesAwayAndStandsStillWhilePaused) {
    ASSERT_TRUE(load("1"));
    play(3.0);
    CameraRig::shake(1.0f);
    w.setTimeScale(0.0f);
    for (int i = 0; i < 60; ++i)
        w.frame(1.0 / 60);
    EXPECT_FLOAT_EQ(CameraRig::shakeLevel(), 1.0f);
    w.setTimeScale(1.0f);
    for (int i = 0; i < 36; ++i)
        w.frame(1.0 / 60);
    EXPECT_FLOAT_EQ(CameraRig::shakeLevel(), 0.0f);
}

} // namespace
} // namespace chainrunner::test
