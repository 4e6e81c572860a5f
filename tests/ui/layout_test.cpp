// Every scene's UI on the phone and tablet shapes players have: nothing a thumb can touch lies on
// or just above the bottom banner, and edge-anchored widgets stay on the screen.
#include "game/camera_rig.h"
#include "platform/ads/ads_runtime.h"
#include "platform/audio_system.h"
#include "platform/game_object.h"
#include "platform/internal/gl_text_cache.h"
#include "platform/render_components.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "tests/game/game_test.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>

namespace chainrunner::test {
namespace {

namespace fs = std::filesystem;

// The bottom banner, where the ads SDK puts it on this canvas: above the home bar.
std::pair<glm::vec2, glm::vec2> banner(const eng::UiSystem& ui) {
    return adsdk::Runtime::placeView(ui.canvasSize(), ui.safeInsets(), adsdk::AdSize::Banner,
                                     adsdk::AdPosition::Bottom);
}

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
        ASSERT_TRUE(w.scenes().loadBuildList(fs::path(CHAINRUNNER_ASSET_DIR) / "build.json", &error)) << error;
    }
    eng::World w{CHAINRUNNER_ASSET_DIR};
};

TEST_F(Layout, NothingTouchableLiesWithinAThumbOfTheBannerOnAnyScreenShape) {
    struct Screen {
        glm::ivec2 size;
        glm::vec2 safe; // notch and home bar, screen pixels
    };
    const Screen screens[] = {{{720, 1280}, {0, 0}},      {{1080, 2340}, {0, 0}},  {{1170, 2532}, {0, 0}},
                              {{1536, 2048}, {0, 0}},     {{720, 1280}, {48, 34}}, {{1080, 2340}, {132, 102}},
                              {{1170, 2532}, {141, 102}}, {{1536, 2048}, {48, 40}}};
    for (const auto& scene : w.scenes().buildList()) {
        ASSERT_TRUE(w.loadSceneNow(scene)) << scene.name;
        for (int i = 0; i < 40; ++i)
            w.frame(1.0 / 60.0); // opening panels slide into place first
        for (const Screen& screen : screens) {
            w.ui().setScreenSize(screen.size);
            w.ui().setSafeArea(screen.safe.x, screen.safe.y);
            const glm::vec2 canvas = w.ui().canvasSize();
            const auto [bannerMin, bannerMax] = banner(w.ui());
            const std::string shape = std::to_string(screen.size.x) + "x" + std::to_string(screen.size.y) +
                                      " with insets " + std::to_string(int(screen.safe.x)) + "/" +
                                      std::to_string(int(screen.safe.y));
            // The banner itself keeps out of the home bar.
            EXPECT_LE(bannerMax.y, canvas.y - w.ui().safeInsets().y + 0.01f) << shape;
            // A thumb's width: 8% of the screen's height, above the banner's top edge.
            const float limit = bannerMin.y - 0.08f * canvas.y;
            int checked = 0;
            // Panels that are hidden now open later at the same place: every widget counts.
            for (eng::GameObject* root : w.roots())
                everyObject(root, [&](eng::GameObject* o) {
                    const auto* rt = o->getComponent<eng::RectTransform>();
                    if (!rt || !takesTouches(*o)) return;
                    ++checked;
                    const eng::CanvasRect r = rt->rect();
                    EXPECT_LE(r.max.y, limit) << scene.name << " at " << shape << ": " << o->name() << " reaches "
                                              << r.max.y << " of " << canvas.y;
                    EXPECT_GE(r.min.y, 0.0f) << scene.name << ": " << o->name() << " is off the top";
                    EXPECT_LE(r.max.x, canvas.x + 0.5f) << scene.name << ": " << o->name() << " is off the side";
                });
            if (scene.name != "Splash") {
                EXPECT_GT(checked, 0) << scene.name;
            }
        }
        w.ui().setScreenSize({0, 0});
        w.ui().setSafeArea(0, 0);
    }
}

TEST_F(Layout, EveryPanelsDimmingReachesTheScreensBottomAndSidesWithAHomeBar) {
    // A panel's dimming is a translucent dark layer over its parent's whole rectangle. Only what
    // stands on it keeps to the safe area: a layer that stopped there would leave the game bright
    // under the banner. (The skin shop's dimming starts under the menu's top bar on purpose, so
    // the balance and the free coins stay live while shopping: the top edge is not checked.)
    auto dims = [](const eng::GameObject& o) {
        const auto* rt = o.getComponent<eng::RectTransform>();
        const auto* img = o.getComponent<eng::Image>();
        if (!rt || !img || rt->anchorMin != glm::vec2(0) || rt->anchorMax != glm::vec2(1)) return false;
        const glm::vec4 c = img->color;
        const eng::Transform* parent = o.transform().parent();
        const bool onAButton = parent && parent->gameObject().getComponent<eng::Button>();
        return !onAButton && c.a >= 0.3f && c.a < 1.0f && std::max({c.r, c.g, c.b}) < 0.3f;
    };
    struct Screen {
        glm::ivec2 size;
        glm::vec2 safe;
    };
    const Screen screens[] = {{{720, 1280}, {48, 34}},
                              {{1080, 2340}, {110, 70}},
                              {{1080, 2340}, {132, 102}},
                              {{1536, 2048}, {48, 40}},
                              {{1080, 2340}, {0, 0}}};
    int layers = 0;
    for (const auto& scene : w.scenes().buildList()) {
        ASSERT_TRUE(w.loadSceneNow(scene)) << scene.name;
        for (const Screen& screen : screens) {
            w.ui().setScreenSize(screen.size);
            w.ui().setSafeArea(screen.safe.x, screen.safe.y);
            const glm::vec2 canvas = w.ui().canvasSize();
            for (eng::GameObject* root : w.roots())
                everyObject(root, [&](eng::GameObject* o) {
                    if (!dims(*o)) return;
                    ++layers;
                    const eng::CanvasRect r = o->getComponent<eng::RectTransform>()->rect();
                    const std::string at = scene.name + " " + o->path() + " at " + std::to_string(screen.size.x) + "x" +
                                           std::to_string(screen.size.y) + " with insets " +
                                           std::to_string(int(screen.safe.x)) + "/" +
                                           std::to_string(int(screen.safe.y));
                    EXPECT_GE(r.max.y, canvas.y - 0.5f)
                        << at << ": stops " << canvas.y - r.max.y << " above the bottom";
                    EXPECT_LE(r.min.x, 0.5f) << at;
                    EXPECT_GE(r.max.x, canvas.x - 0.5f) << at;
                    EXPECT_LT(r.min.y, canvas.y * 0.15f) << at << ": begins at " << r.min.y;
                });
        }
        w.ui().setScreenSize({0, 0});
        w.ui().setSafeArea(0, 0);
    }
    EXPECT_GT(layers, 0);
}

TEST_F(Layout, NothingTheUiShowsReachesUnderTheBannerOnAnyScreenShape) {
    // The banner is drawn over the UI, so a note or a label laid out where it sits is cut off (a
    // home bar lifts the banner into what was free room above the screen's edge, a tablet's banner
    // is taller). Layers stretched over their parent (backdrops, dimming, a panel's container, a
    // button's label) are left out: they lie under it by design or within what is checked.
    struct Screen {
        glm::ivec2 size;
        glm::vec2 safe;
    };
    const Screen screens[] = {{{720, 1280}, {0, 0}},   {{1080, 2340}, {0, 0}},    {{1536, 2048}, {0, 0}},
                              {{720, 1280}, {48, 34}}, {{1080, 2340}, {110, 70}}, {{1080, 2340}, {132, 102}},
                              {{1536, 2048}, {48, 40}}};
    for (const auto& scene : w.scenes().buildList()) {
        ASSERT_TRUE(w.loadSceneNow(scene)) << scene.name;
        for (const Screen& screen : screens) {
            w.ui().setScreenSize(screen.size);
            w.ui().setSafeArea(screen.safe.x, screen.safe.y);
            const auto [bannerMin, bannerMax] = banner(w.ui());
            for (eng::GameObject* root : w.roots())
                everyObject(root, [&](eng::GameObject* o) {
                    const auto* rt = o->getComponent<eng::RectTransform>();
                    const eng::Graphic* g = o->getComponent<eng::Image>();
                    if (!g) g = o->getComponent<eng::Text>();
                    if (!rt || !g || g->color.a <= 0.0f || o->getComponent<eng::Canvas>()) return;
                    if (rt->anchorMin == glm::vec2(0) && rt->anchorMax == glm::vec2(1)) return; // stretched
                    const eng::CanvasRect r = rt->rect();
                    const bool under = r.min.x < bannerMax.x && bannerMin.x < r.max.x && r.min.y < bannerMax.y &&
                                       bannerMin.y < r.max.y;
                    EXPECT_FALSE(under) << scene.name << " " << o->path() << " at " << screen.size.x << "x"
                                        << screen.size.y << " with insets " << screen.safe.x << "/" << screen.safe.y
                                        << ": reaches " << r.max.y << ", the banner begins at " << bannerMin.y;
                });
        }
        w.ui().setScreenSize({0, 0});
        w.ui().setSafeArea(0, 0);
    }
}

TEST_F(Layout, ADialogsCardSitsInTheMiddleOfTheScreenOnAnyScreenShape) {
    // A card on a dimming layer over the whole screen (a dialog, a panel) stays in the middle of
    // the screen: anchored at the reference canvas's top, it rose above the middle of a tall phone.
    struct Screen {
        glm::ivec2 size;
        glm::vec2 safe;
    };
    const Screen screens[] = {{{720, 1280}, {0, 0}},  {{1080, 2340}, {0, 0}},  {{1080, 2640}, {0, 0}},
                              {{1536, 2048}, {0, 0}}, {{720, 1280}, {48, 34}}, {{1080, 2340}, {132, 102}}};
    int cards = 0;
    for (const auto& scene : w.scenes().buildList()) {
        ASSERT_TRUE(w.loadSceneNow(scene)) << scene.name;
        for (const Screen& screen : screens) {
            w.ui().setScreenSize(screen.size);
            w.ui().setSafeArea(screen.safe.x, screen.safe.y);
            const glm::vec2 canvas = w.ui().canvasSize();
            for (eng::GameObject* root : w.roots())
                everyObject(root, [&](eng::GameObject* o) {
                    const eng::Transform* parent = o->transform().parent();
                    const auto* rt = o->getComponent<eng::RectTransform>();
                    if (o->name() != "Card" || !parent || !rt) return;
                    const auto* layer = parent->gameObject().getComponent<eng::RectTransform>();
                    if (!layer || !parent->gameObject().getComponent<eng::Image>()) return;
                    const eng::CanvasRect under = layer->rect();
                    if (under.min.y > 0.5f || under.max.y < canvas.y - 0.5f) return; // not over the whole screen
                    ++cards;
                    const eng::CanvasRect r = rt->rect();
                    const float off = (r.min.y + r.max.y) * 0.5f - canvas.y * 0.5f;
                    EXPECT_LE(std::abs(off), 0.03f * canvas.y)
                        << scene.name << " " << o->path() << " at " << screen.size.x << "x" << screen.size.y
                        << " with insets " << screen.safe.x << "/" << screen.safe.y << ": " << off
                        << " px from the middle";
                });
        }
        w.ui().setScreenSize({0, 0});
        w.ui().setSafeArea(0, 0);
    }
    EXPECT_GT(cards, 0);
}

TEST_F(Layout, EveryLabelOnAPanelsCardKeepsInsideItWithAMarginOnAnyScreenShape) {
    // A label is drawn at its text's own width, centred in its box whatever the box's width: the
    // titles of the win panel and the shop's coins dialog ran to within a few pixels of their
    // cards' edges. Each label's drawn text (with its outline) is measured with the fonts the
    // game draws with, at the pixel size each screen gives it.
    eng::gl::TextCache fonts{CHAINRUNNER_ASSET_DIR};
    ASSERT_TRUE(fonts.hasFonts());
    constexpr float kMargin = 48; // canvas pixels between a label's letters and its card's edges
    struct Screen {
        glm::ivec2 size;
        glm::vec2 safe;
    };
    const Screen screens[] = {{{720, 1280}, {0, 0}},  {{1080, 1920}, {0, 0}},  {{1080, 2340}, {0, 0}},
                              {{1536, 2048}, {0, 0}}, {{720, 1280}, {48, 34}}, {{1080, 2340}, {132, 102}}};
    std::set<std::string> cards;
    for (const auto& scene : w.scenes().buildList()) {
        ASSERT_TRUE(w.loadSceneNow(scene)) << scene.name;
        for (const Screen& screen : screens) {
            w.ui().setScreenSize(screen.size);
            w.ui().setSafeArea(screen.safe.x, screen.safe.y);
            const float scale = static_cast<float>(screen.size.x) / w.ui().canvasSize().x;
            for (eng::GameObject* root : w.roots())
                everyObject(root, [&](eng::GameObject* o) {
                    const auto* text = o->getComponent<eng::Text>();
                    const auto* rt = o->getComponent<eng::RectTransform>();
                    if (!text || !rt || text->text.empty() || text->color.a <= 0.0f) return;
                    const eng::Transform* up = o->transform().parent();
                    while (up && up->gameObject().name() != "Card")
                        up = up->parent();
                    if (!up || !up->gameObject().getComponent<eng::RectTransform>()) return;
                    cards.insert(up->gameObject().path());
                    const eng::CanvasRect card = up->gameObject().getComponent<eng::RectTransform>()->rect();
                    const eng::CanvasRect box = rt->rect();
                    const eng::gl::FontFace face = text->display ? eng::gl::FontFace::Display
                                                   : text->bold  ? eng::gl::FontFace::Bold
                                                                 : eng::gl::FontFace::Regular;
                    const int px = static_cast<int>(std::lround(text->fontSize * scale));
                    const glm::vec2 size = glm::vec2(fonts.measure(face, px, text->alignment, text->text)) / scale;
                    float x0 = text->alignment == eng::TextAlign::Left    ? box.min.x
                               : text->alignment == eng::TextAlign::Right ? box.max.x - size.x
                                                                          : (box.min.x + box.max.x - size.x) * 0.5f;
                    float y0 = (box.min.y + box.max.y - size.y) * 0.5f;
                    const float outline = std::min(text->outline, 64.0f);
                    const float left = x0 - outline, right = x0 + size.x + outline;
                    const float top = y0 - outline, bottom = y0 + size.y + outline * 1.5f;
                    const std::string at = scene.name + " " + o->path() + " \"" + text->text + "\" at " +
                                           std::to_string(screen.size.x) + "x" + std::to_string(screen.size.y) +
                                           " with insets " + std::to_string(int(screen.safe.x)) + "/" +
                                           std::to_string(int(screen.safe.y));
                    EXPECT_GE(left - card.min.x, kMargin) << at;
                    EXPECT_GE(card.max.x - right, kMargin) << at;
                    EXPECT_GE(top - card.min.y, 0.0f) << at;
                    EXPECT_GE(card.max.y - bottom, 0.0f) << at;
                });
        }
        w.ui().setScreenSize({0, 0});
        w.ui().setSafeArea(0, 0);
    }
    for (const char* path : {"Canvas/com/Card", "Canvas/handselectionPanel/notEnoughGemsDialogue/Card"})
        EXPECT_TRUE(cards.count(path)) << path << " was not checked";
}

TEST_F(Layout, EveryLabelIsSetInTheDisplayFace) {
    for (const auto& scene : w.scenes().buildList()) {
        ASSERT_TRUE(w.loadSceneNow(scene)) << scene.name;
        int labels = 0;
        for (eng::GameObject* root : w.roots())
            everyObject(root, [&](eng::GameObject* o) {
                const auto* t = o->getComponent<eng::Text>();
                if (!t) return;
                ++labels;
                EXPECT_TRUE(t->display) << scene.name << ": " << o->path() << " \"" << t->text << "\"";
            });
        EXPECT_GT(labels, 0) << scene.name;
    }
}

// The canvas box around every mesh of an object and its children, as the drawn camera shows them.
eng::CanvasRect onCanvas(eng::World& w, eng::GameObject& root) {
    const eng::Camera* cam = eng::frameCamera(w);
    const glm::mat4 vp = cam->viewProjection();
    const glm::vec2 canvas = w.ui().canvasSize();
    eng::CanvasRect r{glm::vec2(1e9f), glm::vec2(-1e9f)};
    everyObject(&root, [&](eng::GameObject* o) {
        glm::vec3 lo, hi;
        if (!o->getComponent<eng::MeshRenderer>() || !o->activeInHierarchy() || !eng::worldBounds(*o, lo, hi)) return;
        for (int i = 0; i < 8; ++i) {
            const glm::vec4 c = vp * glm::vec4(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z, 1.0f);
            const glm::vec2 p((c.x / c.w * 0.5f + 0.5f) * canvas.x, (0.5f - c.y / c.w * 0.5f) * canvas.y);
            r.min = glm::min(r.min, p);
            r.max = glm::max(r.max, p);
        }
    });
    return r;
}

TEST_F(Layout, TheMenuShowcaseTurnsInFullViewBetweenTheTitleAndPlayAndFillsATallScreensBand) {
    const auto& list = w.scenes().buildList();
    const auto menu = std::find_if(list.begin(), list.end(), [](const auto& s) { return s.name == "Main Manu"; });
    ASSERT_NE(menu, list.end());
    ASSERT_TRUE(w.loadSceneNow(*menu));
    eng::GameObject* showcase = w.findPath("Showcase");
    eng::GameObject* play = w.findPath("Canvas/Mainmanu/Play");
    eng::GameObject* tagline = w.findPath("Canvas/Mainmanu/Tagline");
    ASSERT_TRUE(showcase && play && tagline);
    struct Screen {
        glm::ivec2 size;
        glm::vec2 safe; // the menu panel keeps inside the safe area, the 3D view does not
        float minShare; // of the band between the tagline and PLAY the showcase sweeps through in a turn
    };
    // On the reference shape the band is tight already; on a tall phone the view comes closer and
    // looks down more so the showcase takes much of the taller band instead of floating in it.
    const Screen screens[] = {{{720, 1280}, {0, 0}, 0.85f},      {{1080, 2340}, {0, 0}, 0.6f},
                              {{1080, 2640}, {0, 0}, 0.45f},     {{1536, 2048}, {0, 0}, 0.85f},
                              {{1080, 2340}, {132, 102}, 0.55f}, {{720, 1280}, {48, 34}, 0.85f}};
    for (const Screen& s : screens) {
        w.ui().setScreenSize(s.size);
        w.ui().setSafeArea(s.safe.x, s.safe.y);
        for (int i = 0; i < 40; ++i)
            w.frame(1.0 / 60.0); // the menu panel slides into place, the view settles on the shape
        ASSERT_NE(eng::frameCamera(w), nullptr);
        const glm::vec2 canvas = w.ui().canvasSize();
        // One whole turn, a sample every few degrees.
        float sweptTop = canvas.y, sweptBottom = 0, top = 0, bottom = 0;
        for (int step = 0; step < 60; ++step) {
            const eng::CanvasRect shown = onCanvas(w, *showcase);
            top = tagline->getComponent<eng::RectTransform>()->rect().max.y;
            bottom = play->getComponent<eng::RectTransform>()->rect().min.y;
            sweptTop = std::min(sweptTop, shown.min.y);
            sweptBottom = std::max(sweptBottom, shown.max.y);
            const std::string at = std::to_string(s.size.x) + "x" + std::to_string(s.size.y) + " (insets " +
                                   std::to_string(int(s.safe.x)) + ") at step " + std::to_string(step);
            EXPECT_LT(shown.max.y, bottom) << at;
            EXPECT_GT(shown.min.y, top) << at;
            EXPECT_GT(shown.min.x, 0.0f) << at;
            EXPECT_LT(shown.max.x, canvas.x) << at;
            for (int i = 0; i < 30; ++i)
                w.frame(1.0 / 60.0);
        }
        EXPECT_GE((sweptBottom - sweptTop) / (bottom - top), s.minShare)
            << s.size.x << "x" << s.size.y << " (insets " << s.safe.x
            << "): the turning showcase leaves the band between the tagline and PLAY empty";
    }
    w.ui().setScreenSize({0, 0});
    w.ui().setSafeArea(0, 0);
}

TEST_F(Layout, TheStartOverlayAndTheHudLeaveTheRunnerInViewOnAnyScreenShape) {
    // Before the first tap a level shows its start overlay over the track: the player must still
    // see the runner they are about to steer, and the HUD keeps off it too.
    struct Screen {
        glm::ivec2 size;
        glm::vec2 safe;
        bool hud; // the HUD's labels checked too
    };
    // The HUD keeps above the home bar, and the chase view stands the runner above the steering
    // hint by the same measure: on a 16:9 screen with a home bar the hint lay on the runner's
    // feet, and on a tall screen the runner stood far above it, over a band of empty ground.
    const Screen screens[] = {{{720, 1280}, {0, 0}, true},      {{1080, 2340}, {0, 0}, true},
                              {{1536, 2048}, {0, 0}, true},     {{720, 1280}, {48, 34}, true},
                              {{1080, 1920}, {80, 60}, true},   {{1080, 2340}, {110, 70}, true},
                              {{1170, 2532}, {141, 102}, true}, {{1080, 2400}, {0, 0}, true}};
    int levels = 0;
    for (const auto& scene : w.scenes().buildList()) {
        if (scene.name.empty() || !std::isdigit(static_cast<unsigned char>(scene.name[0]))) continue;
        ASSERT_TRUE(w.loadSceneNow(scene)) << scene.name;
        ++levels;
        eng::GameObject* runner = w.findPath("Player/Holder");
        eng::GameObject* overlay = w.findPath("Canvas/play");
        ASSERT_TRUE(runner && overlay) << scene.name;
        for (const Screen& screen : screens) {
            w.ui().setScreenSize(screen.size);
            w.ui().setSafeArea(screen.safe.x, screen.safe.y);
            for (int i = 0; i < 5; ++i)
                w.frame(1.0 / 60.0);
            // The chase view eases to the new shape's pose: put it there, as a launch on this
            // screen would have from the first frame.
            if (const eng::Camera* cam = eng::frameCamera(w))
                if (auto* rig = cam->gameObject().getComponent<CameraRig>()) rig->place();
            ASSERT_TRUE(overlay->activeInHierarchy()) << scene.name << ": the start overlay is not up";
            const eng::CanvasRect body = onCanvas(w, *runner);
            // Just above the steering hint: clear of it, and no farther up than a thumb's width.
            const eng::CanvasRect hint = w.findPath("Canvas/Gameplay/Hint")->getComponent<eng::RectTransform>()->rect();
            const std::string shape = std::to_string(screen.size.x) + "x" + std::to_string(screen.size.y) +
                                      " with insets " + std::to_string(int(screen.safe.x)) + "/" +
                                      std::to_string(int(screen.safe.y));
            EXPECT_GE(hint.min.y - body.max.y, 30.0f) << "level " << scene.name << " at " << shape;
            EXPECT_LE(hint.min.y - body.max.y, 160.0f) << "level " << scene.name << " at " << shape;
            // The level's start tip fits its box on its lines (a long one takes two).
            eng::GameObject* sub = w.findPath("Canvas/play/Sub");
            const std::string& tip = sub->getComponent<eng::Text>()->text;
            const float fontSize = sub->getComponent<eng::Text>()->fontSize;
            const eng::CanvasRect tipBox = sub->getComponent<eng::RectTransform>()->rect();
            EXPECT_LE(tipBox.max.x, w.ui().canvasSize().x);
            int lines = 0;
            for (std::size_t from = 0; from <= tip.size(); ++lines) {
                const std::size_t end = std::min(tip.find('\n', from), tip.size());
                const auto glyphs = std::count_if(tip.begin() + from, tip.begin() + end, [](char c) {
                    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                });
                // About half an em a character in the display face.
                EXPECT_LE(glyphs * 0.52f * fontSize, tipBox.max.x - tipBox.min.x)
                    << "level " << scene.name << ": \"" << tip.substr(from, end - from) << "\" runs out of its box";
                from = end + 1;
            }
            EXPECT_LE(lines, 2) << scene.name;
            EXPECT_GE(tipBox.max.y - tipBox.min.y, lines * 1.3f * fontSize) << "level " << scene.name;
            for (eng::GameObject* root : w.roots())
                everyObject(root, [&](eng::GameObject* o) {
                    const auto* rt = o->getComponent<eng::RectTransform>();
                    const eng::Graphic* g = o->getComponent<eng::Image>();
                    if (!g) g = o->getComponent<eng::Text>();
                    if (!rt || !g || g->color.a <= 0.0f || !o->activeInHierarchy()) return;
                    if (o->getComponent<eng::Canvas>() || o->getComponent<eng::Slider>()) return;
                    if (!screen.hud && o->path().rfind("Canvas/Gameplay/", 0) == 0) return;
                    if (rt->anchorMin == glm::vec2(0) && rt->anchorMax == glm::vec2(1)) return; // stretched
                    const eng::CanvasRect r = rt->rect();
                    const bool over =
                        r.min.x < body.max.x && body.min.x < r.max.x && r.min.y < body.max.y && body.min.y < r.max.y;
                    EXPECT_FALSE(over) << "level " << scene.name << " at " << screen.size.x << "x" << screen.size.y
                                       << " with insets " << screen.safe.x << "/" << screen.safe.y << ": " << o->path()
                                       << " (" << r.min.y << " to " << r.max.y << ") lies over the runner ("
                                       << body.min.y << " to " << body.max.y << ")";
                });
        }
        w.ui().setScreenSize({0, 0});
        w.ui().setSafeArea(0, 0);
    }
    EXPECT_GT(levels, 0);
}

} // namespace
} // namespace chainrunner::test
