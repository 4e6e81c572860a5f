// The camera rigs in the shipped levels: the chase view keeps the chain on screen as it grows,
// stays above the track's tall pieces, and the finish view holds the runner, the chain and the
// podium at once.
#include "game/autoplayer.h"
#include "game/camera_rig.h"
#include "game/game_types.h"
#include "game/ia.h"
#include "platform/audio_system.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/render_components.h"
#include "platform/world.h"
#include "tests/game/build_list_test.h"

#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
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
    // Whether a world point lies inside the drawn camera's view on a 9:16 portrait screen.
    bool onScreen(glm::vec3 p) const {
        const eng::Camera* cam = drawn();
        if (!cam) return false;
        const eng::Transform& t = cam->transform();
        const glm::mat4 view =
            glm::inverse(glm::translate(glm::mat4(1.0f), t.position()) * glm::mat4_cast(t.rotation()));
        const glm::vec4 c = view * glm::vec4(p, 1.0f); // camera looks along +z
        if (c.z <= cam->nearPlane) return false;
        const float ty = std::tan(glm::radians(cam->fieldOfView) * 0.5f);
        const float tx = ty * 9.0f / 16.0f;
        return std::abs(c.x / c.z) <= tx && std::abs(c.y / c.z) <= ty;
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

TEST_F(CameraRigs, TheChaseViewKeepsALongChainOnScreenAndStaysAboveTheTrack) {
    ASSERT_TRUE(load("9"));
    play(1.0);
    const eng::Camera* start = drawn();
    ASSERT_NE(start, nullptr);
    const glm::vec3 feet0 = IA::inst->PlayerHolderActual->transform().position();
    const float rise0 = start->transform().position().y - feet0.y;
    float lowest = 1e9f;
    for (int s = 0; s < 45 && IA::inst->Cups.size() < 40; ++s) {
        play(1.0);
        if (const eng::Camera* c = drawn()) {
            const glm::vec3 feet = IA::inst->PlayerHolderActual->transform().position();
            lowest = std::min(lowest, c->transform().position().y - feet.y);
        }
    }
    const std::size_t chain = IA::inst->Cups.size();
    ASSERT_GE(chain, 40u) << "the autoplayer should have built a long chain by now";
    const CameraRig* rig = drawn()->gameObject().getComponent<CameraRig>();
    ASSERT_NE(rig, nullptr);
    // The runner and at least the first maxCups of the chain are in view.
    EXPECT_TRUE(onScreen(IA::inst->PlayerHolderActual->transform().position() + glm::vec3(0, 1, 0)));
    EXPECT_GE(cupsOnScreen(rig->maxCups), rig->maxCups - 1);
    // It pulled back and up for the chain, but only as far as its bound.
    const float rise = drawn()->transform().position().y - IA::inst->PlayerHolderActual->transform().position().y;
    EXPECT_GT(rise, rise0 + 2.0f);
    EXPECT_LE(rise, rig->height + rig->heightPerCup * static_cast<float>(rig->maxCups) + rig->shakeAmount + 0.5f);
    EXPECT_GE(lowest, rig->clearance - rig->shakeAmount);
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
    CameraRig::shake(w, 1.0f);
    w.setTimeScale(0.0f);
    for (int i = 0; i < 60; ++i)
        w.frame(1.0 / 60);
    EXPECT_FLOAT_EQ(CameraRig::shakeLevel(w), 1.0f);
    w.setTimeScale(1.0f);
    for (int i = 0; i < 36; ++i)
        w.frame(1.0 / 60);
    EXPECT_FLOAT_EQ(CameraRig::shakeLevel(w), 0.0f);
}

} // namespace
} // namespace chainrunner::test
