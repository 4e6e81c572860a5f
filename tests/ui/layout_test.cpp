// Every scene's UI on the phone and tablet shapes players have: nothing a thumb can touch lies on
// or just above the bottom banner, and edge-anchored widgets stay on the screen.
#include "platform/audio_system.h"
#include "platform/game_object.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "tests/game/game_test.h"

#include <filesystem>
#include <string>

namespace chainrunner::test {
namespace {

namespace fs = std::filesystem;

// The banner: 50 of the ads SDK's dp high at the bottom, a dp being the canvas's shorter side / 360.
float bannerTop(glm::vec2 canvas) { return canvas.y - 50.0f * std::min(canvas.x, canvas.y) / 360.0f; }

bool takesTouches(const eng::GameObject& o) {
    return o.getComponent<eng::Button>() || o.getComponent<eng::Slider>() || o.getComponent<eng::DragArea>();
}

template <class F> void everyObject(eng::GameObject* o, F&& f) {
    f(o);
    for (eng::GameObject* c : o->transform().children())
        everyObject(c, f);
}

class Layout : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        w.audio().sfxDir = CHAINRUNNER_SFX_DIR;
        w.ui().setCanvasSize({1080, 1920});
        std::string error;
        ASSERT_TRUE(w.loadBuildList(fs::path(CHAINRUNNER_ASSET_DIR) / "build.json", &error)) << error;
    }
    eng::World w{CHAINRUNNER_ASSET_DIR};
};

TEST_F(Layout, NothingTouchableLiesWithinAThumbOfTheBannerOnAnyScreenShape) {
    const glm::ivec2 screens[] = {{720, 1280}, {1080, 2340}, {1170, 2532}, {1536, 2048}};
    for (const auto& scene : w.buildList()) {
        ASSERT_TRUE(w.loadSceneNow(scene)) << scene.name;
        for (int i = 0; i < 40; ++i)
            w.frame(1.0 / 60.0); // opening panels slide into place first
        for (glm::ivec2 screen : screens) {
            w.ui().setScreenSize(screen);
            const glm::vec2 canvas = w.ui().canvasSize();
            // A thumb's width: 8% of the screen's height, above the banner's top edge.
            const float limit = bannerTop(canvas) - 0.08f * canvas.y;
            int checked = 0;
            // Panels that are hidden now open later at the same place: every widget counts.
            for (eng::GameObject* root : w.roots())
                everyObject(root, [&](eng::GameObject* o) {
                    const auto* rt = o->getComponent<eng::RectTransform>();
                    if (!rt || !takesTouches(*o)) return;
                    ++checked;
                    const eng::CanvasRect r = rt->rect();
                    EXPECT_LE(r.max.y, limit) << scene.name << " at " << screen.x << "x" << screen.y << ": "
                                              << o->name() << " reaches " << r.max.y << " of " << canvas.y;
                    EXPECT_GE(r.min.y, 0.0f) << scene.name << ": " << o->name() << " is off the top";
                    EXPECT_LE(r.max.x, canvas.x + 0.5f) << scene.name << ": " << o->name() << " is off the side";
                });
            if (scene.name != "Splash") {
                EXPECT_GT(checked, 0) << scene.name;
            }
        }
        w.ui().setScreenSize({0, 0});
    }
}

} // namespace
} // namespace chainrunner::test
