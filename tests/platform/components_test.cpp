/*
 * Runs components inside a World and checks what they do as frames of game time pass: spline paths
 * and followers, tweens, widgets under pointer and key input, audio sources, and the lists of
 * things to draw. The fixture gives each test a new World with a 1080 by 1920 canvas, and frames()
 * steps it by a fixed time, so results do not depend on the real clock. Pointer input goes in
 * through world.ui(), and the resulting clicks and value changes reach their listeners in the next
 * frame, so the widget tests send events, step a frame and then look at the outcome.
 */
#include "platform/audio_source.h"
#include "platform/audio_system.h"
#include "platform/log.h"
#include "platform/render_components.h"
#include "platform/spline.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "tests/platform/test_components.h"

#include <gtest/gtest.h>

using namespace eng;

namespace {

// Shared fixture. GoogleTest builds a new one per test, so objects, tweens and time scale do not
// carry over from one test to another.
struct ComponentsTest : ::testing::Test {
    void SetUp() override {
        eng::log().setEcho(false);
        // The log is global and outlives the World, so it is emptied here; otherwise a line from
        // an earlier test could fail a check such as contains().
        eng::log().clear();
        test::registerTestTypes();
        world.audio().sfxDir = CHAINRUNNER_SFX_DIR;
        // The pointer positions in the tests rest on this size: the canvas centre is (540, 960).
        world.ui().setCanvasSize({1080, 1920});
    }
    World world{CHAINRUNNER_TEST_DATA};
    // With the default step, 60 calls make one second of game time at time scale 1.
    void frames(int n, double dt = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i)
            world.frame(dt);
    }
};

TEST_F(ComponentsTest, SplineDistanceIsArcLengthOnStraightAndCurvedPaths) {
    auto* path = world.createObject("path")->addComponent<SplinePath>();
    // The segments are 10 and 20 long on purpose. Distance 15 lies 5 into the second one, while
    // halfway through the list of points would be z = -10.
    path->points = {{0, 0, 0}, {0, 0, -10}, {0, 0, -30}};
    path->rebuild();
    EXPECT_NEAR(path->length(), 30.0f, 1e-3);
    EXPECT_NEAR(glm::distance(path->pointAt(15.0f), glm::vec3(0, 0, -15)), 0.0f, 0.05f);
    EXPECT_NEAR(glm::distance(path->tangentAt(5.0f), glm::vec3(0, 0, -1)), 0.0f, 1e-3);
    // A quarter circle of radius 10: length close to 5*pi, and equal steps of distance are
    // equally far apart along the curve.
    std::vector<glm::vec3> pts;
    // Nine points spread over a quarter turn (1.5707963 is half of pi), which the spline has to
    // join into a smooth arc.
    for (int i = 0; i <= 8; ++i) {
        const float a = 1.5707963f * static_cast<float>(i) / 8.0f;
        pts.push_back({10 * std::sin(a), 0, 10 * std::cos(a)});
    }
    path->points = pts;
    path->rebuild();
    EXPECT_NEAR(path->length(), 15.708f, 0.05f);
    // Both chords span one unit of distance, one near the start and one near the end. If pointAt()
    // followed the raw curve parameter instead of arc length, they could differ.
    const float chord1 = glm::distance(path->pointAt(2), path->pointAt(3));
    const float chord2 = glm::distance(path->pointAt(12), path->pointAt(13));
    EXPECT_NEAR(chord1, chord2, 0.01f);
}

TEST_F(ComponentsTest, FollowerMovesAtSpeedOnGameTimeStopsAtTheEndAndKeepsPlaceWhenSwitchedOff) {
    auto* path = world.createObject("path")->addComponent<SplinePath>();
    path->points = {{0, 0, 0}, {0, 0, -50}};
    path->rebuild();
    GameObject* runner = world.createObject("runner");
    auto* f = runner->addComponent<SplineFollower>();
    f->speed = 10;
    f->setPath(path);
    // A path and a speed alone move nothing; the runner waits until follow is set.
    frames(30);
    EXPECT_NEAR(runner->transform().position().z, 0.0f, 1e-4) << "not following yet";
    f->follow = true;
    // One second at speed 10 covers 10 units, towards negative z.
    frames(60);
    EXPECT_NEAR(runner->transform().position().z, -10.0f, 0.02f);
    // Facing along the path: forward is -z.
    EXPECT_NEAR(glm::distance(runner->transform().forward(), glm::vec3(0, 0, -1)), 0.0f, 1e-3);
    // Switching off must keep the distance already covered, so that following resumes from -10 and
    // not from the start.
    f->follow = false;
    frames(30);
    EXPECT_NEAR(runner->transform().position().z, -10.0f, 0.02f);
    f->follow = true;
    // Following is on, but game time stands still, so the runner must too.
    world.setTimeScale(0);
    frames(30);
    EXPECT_NEAR(runner->transform().position().z, -10.0f, 0.02f);
    world.setTimeScale(1);
    // Ten seconds at speed 10 would cover 100 units with just 40 left, so the follower has to stop
    // at the end of the path.
    frames(600);
    EXPECT_NEAR(runner->transform().position().z, -50.0f, 1e-3);
    EXPECT_TRUE(f->atEnd());
}

TEST_F(ComponentsTest, EasingCurvesStartAtZeroAndLandOnOne) {
    // Relies on the enumerators being consecutive from 0 with InOutBack as the last. A curve added
    // after it would not be covered until this bound is changed.
    for (int e = 0; e <= static_cast<int>(Ease::InOutBack); ++e) {
        EXPECT_NEAR(ease(static_cast<Ease>(e), 0.0f), 0.0f, 1e-5) << e;
        // Exact, unlike the start: a tween that ends on ease 1 should land on its target and not
        // just near it.
        EXPECT_EQ(ease(static_cast<Ease>(e), 1.0f), 1.0f) << e;
    }
    EXPECT_NEAR(ease(Ease::Linear, 0.25f), 0.25f, 1e-6);
    EXPECT_NEAR(ease(Ease::InOutSine, 0.5f), 0.5f, 1e-4);
    // An ease-out curve runs ahead of linear: 1 - 0.5 * 0.5 = 0.75 at the halfway point.
    EXPECT_GT(ease(Ease::OutQuad, 0.5f), 0.5f);
}

TEST_F(ComponentsTest, TweensReachTheTargetHonourDelayRunOnGameTimeAndEndWithTheObject) {
    GameObject* o = world.createObject("o");
    int done = 0;
    world.tweens().scaleTo(
        *o, {2, 2, 2}, TweenDesc{.duration = 0.5f, .ease = Ease::Linear, .delay = 0.5f, .onComplete = [&] { ++done; }});
    // 25 frames are about 0.42 s, still inside the delay of 0.5 s.
    frames(25);
    EXPECT_EQ(o->transform().localScale(), glm::vec3(1)) << "still in its delay";
    world.setTimeScale(0);
    // At time scale 0 these frames must use up neither the delay nor the duration.
    frames(100);
    EXPECT_EQ(o->transform().localScale(), glm::vec3(1));
    world.setTimeScale(1);
    // 46 frames of game time, about 0.77 s, put the tween 0.27 s into its 0.5 s: a scale of about
    // 1.5.
    frames(21);
    EXPECT_GT(o->transform().localScale().x, 1.2f);
    // Now 66 frames, 1.1 s, past the end of delay and duration together at 1.0 s.
    frames(20);
    EXPECT_EQ(o->transform().localScale(), glm::vec3(2));
    EXPECT_EQ(done, 1);
    // Several tweens at once all apply; a destroyed target ends quietly.
    world.tweens().moveTo(*o, {0, 0, 10}, TweenDesc{.duration = 1.0f, .onComplete = [&] { ++done; }});
    // Overlaps the moveTo above, whose target y is 0. The result below has y = 5, so the tween
    // made later decides the axis they share.
    world.tweens().moveYTo(*o, 5, TweenDesc{.duration = 1.0f, .onComplete = {}});
    // One frame more than the duration, so rounding in the sum of 1/60 steps cannot leave the
    // tweens unfinished.
    frames(61);
    EXPECT_NEAR(glm::distance(o->transform().position(), glm::vec3(0, 5, 10)), 0.0f, 1e-4);
    world.tweens().moveTo(*o, {0, 0, 20}, TweenDesc{.duration = 1.0f, .onComplete = [&] { ++done; }});
    world.destroy(o);
    frames(90);
    // One completion from the scaling and one from the first move. The move whose target was
    // destroyed must not report, as its callback could touch things that are gone.
    EXPECT_EQ(done, 2);
    EXPECT_EQ(world.tweens().active(), 0u);
}

TEST_F(ComponentsTest, ButtonClicksAndSliderChangesArriveInTheFrameUpdate) {
    GameObject* canvas = world.createObject("Canvas");
    canvas->addComponent<Canvas>();
    canvas->addComponent<RectTransform>();
    GameObject* b = world.createObject("Button", &canvas->transform());
    auto* rt = b->addComponent<RectTransform>();
    // Centred on the canvas, this covers x 440 to 640 and y 910 to 1010.
    rt->size = {200, 100};
    b->addComponent<Image>();
    auto* button = b->addComponent<Button>();
    auto* rec = world.createObject("rec")->addComponent<test::Recorder>();
    button->onClick.addListener([&] { rec->Hit(); });
    GameObject* s = world.createObject("Slider", &canvas->transform());
    auto* srt = s->addComponent<RectTransform>();
    srt->size = {400, 50};
    // Puts the slider's centre at (540, 1360), so it runs from x = 340 to x = 740.
    srt->offset = {0, 400};
    auto* slider = s->addComponent<Slider>();
    slider->minValue = -2;
    slider->maxValue = 2;
    frames(1);
    // A press and release over the button (canvas centre) clicks once, in the next frame.
    world.ui().pointer({PointerEvent::Type::Down, {540, 960}, 1});
    world.ui().pointer({PointerEvent::Type::Up, {545, 962}, 1});
    // The release has only queued the click; listeners run inside the frame.
    EXPECT_EQ(rec->hits, 0);
    frames(1);
    EXPECT_EQ(rec->hits, 1);
    // Releasing elsewhere is no click; a non-interactable button takes none.
    world.ui().pointer({PointerEvent::Type::Down, {540, 960}, 1});
    // The press was on the button but the release is at (10, 10), and a click needs both on the
    // same widget.
    world.ui().pointer({PointerEvent::Type::Up, {10, 10}, 1});
    button->interactable = false;
    world.ui().pointer({PointerEvent::Type::Down, {540, 960}, 1});
    world.ui().pointer({PointerEvent::Type::Up, {540, 960}, 1});
    // One frame for both attempts: the count staying at 1 shows that neither the release elsewhere
    // nor the disabled button queued a click.
    frames(1);
    EXPECT_EQ(rec->hits, 1);
    // Dragging the slider: the right end is the maximum; values clamp.
    world.ui().pointer({PointerEvent::Type::Down, {540, 1360}, 2});
    // 740 is the slider's right edge, 540 + 400 / 2, and so stands for maxValue.
    world.ui().pointer({PointerEvent::Type::Move, {740, 1360}, 2});
    frames(1);
    EXPECT_FLOAT_EQ(slider->value(), 2.0f);
    // Well left of the edge at 340. The pointer that pressed the slider keeps it, and the value
    // stops at minValue.
    world.ui().pointer({PointerEvent::Type::Move, {0, 1360}, 2});
    world.ui().pointer({PointerEvent::Type::Up, {0, 1360}, 2});
    frames(1);
    EXPECT_FLOAT_EQ(slider->value(), -2.0f);
    // Unlike pointer input, setValue() takes effect at once, and it clamps to the same range.
    slider->setValue(-1.5f);
    EXPECT_FLOAT_EQ(slider->value(), -1.5f);
    slider->setValue(99);
    EXPECT_FLOAT_EQ(slider->value(), 2.0f);
}

TEST_F(ComponentsTest, WidgetEventsWaitInOrderForTheFrameAndAreDroppedWhenTheWidgetIsGone) {
    auto* button = world.createObject("Button")->addComponent<Button>();
    auto* slider = world.createObject("Slider")->addComponent<Slider>();
    auto* gone = world.createObject("Gone")->addComponent<Slider>();
    // Widens the ranges so that the queued values 3, 7 and 5 are not clamped.
    slider->maxValue = gone->maxValue = 10;
    std::vector<std::string> seen;
    // Reads the slider at the moment the click is delivered. "click:3" therefore proves that the
    // value 3 was already applied and the 7 queued behind it was not.
    button->onClick.addListener([&] { seen.push_back("click:" + std::to_string(static_cast<int>(slider->value()))); });
    slider->valueListeners.push_back([&](float v) { seen.push_back("value:" + std::to_string(static_cast<int>(v))); });
    frames(1);
    world.ui().queueValue(*slider, 3);
    button->click();
    world.ui().queueValue(*slider, 7);
    world.ui().queueValue(*gone, 5);
    EXPECT_EQ(world.ui().pendingEvents(), 4u);
    EXPECT_TRUE(seen.empty()) << "nothing runs before the frame-update phase";
    // Destroys a slider whose event is still waiting. That event has to be dropped quietly: no
    // listener call, no error in the log and nothing left in the queue.
    world.destroy(&gone->gameObject());
    frames(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"value:3", "click:3", "value:7"}));
    EXPECT_EQ(world.ui().pendingEvents(), 0u);
    EXPECT_FALSE(eng::log().contains("error in"));
}

TEST_F(ComponentsTest, PointerGoesToTheTopmostWidgetAndToNothingThroughAnInvisibleBlockingGroup) {
    GameObject* canvas = world.createObject("Canvas");
    canvas->addComponent<Canvas>();
    canvas->addComponent<RectTransform>();
    // Makes 300 by 300 buttons in the middle of the parent, covering x 390 to 690 and y 810 to
    // 1110, so two of them overlap completely.
    auto button = [&](const char* name, Transform* parent) {
        GameObject* b = world.createObject(name, parent);
        b->addComponent<RectTransform>()->size = {300, 300};
        b->addComponent<Image>();
        b->addComponent<Button>();
        return b;
    };
    GameObject* below = button("Below", &canvas->transform());
    GameObject* above = button("Above", &canvas->transform());
    const glm::vec2 centre{540, 960};
    EXPECT_EQ(world.ui().hit(centre), above) << "later in hierarchy order is drawn on top";
    // An invisible overlay that blocks raycasts swallows the pointer: neither button is hit.
    GameObject* overlay = world.createObject("Overlay", &canvas->transform());
    auto* ort = overlay->addComponent<RectTransform>();
    // Anchors from 0 to 1 tie the rectangle to the parent's edges, and size then adds to that
    // span; {0, 0} covers the parent exactly.
    ort->anchorMin = {0, 0};
    ort->anchorMax = {1, 1};
    ort->size = {0, 0};
    auto* group = overlay->addComponent<CanvasGroup>();
    // Transparent is not the same as absent: with alpha 0 the group draws nothing but still takes
    // the pointer.
    group->alpha = 0;
    EXPECT_EQ(world.ui().hit(centre), nullptr);
    // Unmarked, it lets the pointer through to the topmost button again.
    group->blocksRaycasts = false;
    EXPECT_EQ(world.ui().hit(centre), above);
    // A non-interactable group over a button keeps its button from taking the pointer.
    auto* g2 = above->addComponent<CanvasGroup>();
    g2->interactable = false;
    // Null and not below: the disabled button still covers what lies under it, so a touch does not
    // fall through to a widget the player cannot see.
    EXPECT_EQ(world.ui().hit(centre), nullptr);
    above->setActive(false);
    // An inactive object, in contrast, neither draws nor blocks.
    EXPECT_EQ(world.ui().hit(centre), below);
    EXPECT_EQ(world.ui().hit({5, 5}), nullptr);
    RenderList list;
    world.ui().buildRenderList(list);
    EXPECT_EQ(list.ui.size(), 1u) << "the invisible overlay draws nothing; the inactive button neither";
}

TEST_F(ComponentsTest, TheCanvasTakesTheScreensShapeAndEdgeAnchoredWidgetsKeepClearOfTheSafeArea) {
    GameObject* canvas = world.createObject("Canvas");
    canvas->addComponent<Canvas>()->referenceSize = {1080, 1920};
    canvas->addComponent<RectTransform>();
    auto edge = [&](const char* name, float anchorY, bool safe) {
        auto* rt = world.createObject(name, &canvas->transform())->addComponent<RectTransform>();
        // Anchors and pivot share one y, so the widget's own edge sits on the canvas edge: 0 puts
        // its top at the top, 1 its bottom at the bottom, since y grows downwards.
        rt->anchorMin = rt->anchorMax = rt->pivot = {0.5f, anchorY};
        rt->size = {200, 100};
        rt->safeArea = safe;
        return rt;
    };
    RectTransform* top = edge("Top", 0.0f, true);
    RectTransform* bottom = edge("Bottom", 1.0f, true);
    RectTransform* free = edge("Free", 1.0f, false);
    EXPECT_EQ(bottom->rect().max.y, 1920.0f) << "no screen known: the reference canvas";
    world.ui().setScreenSize({1170, 2532});
    // The canvas keeps its reference width of 1080 and takes its height from the screen's shape:
    // 1080 * 2532 / 1170 is about 2337.
    const float h = 1080.0f * 2532 / 1170;
    EXPECT_NEAR(world.ui().canvasSize().y, h, 0.01f);
    EXPECT_NEAR(bottom->rect().max.y, h, 0.01f) << "a bottom widget sits at the taller screen's bottom";
    EXPECT_EQ(top->rect().min.y, 0.0f) << "no safe area on the desktop";
    // A notch of 141 and a home bar of 102 screen pixels, in canvas pixels of this screen.
    world.ui().setSafeArea(141, 102);
    // Canvas pixels per screen pixel, about 0.923. The 141 and 102 screen pixels become about 130
    // and 94 on the canvas.
    const float scale = h / 2532;
    EXPECT_NEAR(top->rect().min.y, 141 * scale, 0.01f);
    EXPECT_NEAR(bottom->rect().max.y, h - 102 * scale, 0.01f);
    EXPECT_NEAR(free->rect().max.y, h, 0.01f) << "unmarked rectangles (full-screen backdrops) reach the edge";
}

TEST_F(ComponentsTest, AButtonHeldDownDrawsSunkAndDarkerUntilThePointerComesUp) {
    GameObject* canvas = world.createObject("Canvas");
    canvas->addComponent<Canvas>();
    canvas->addComponent<RectTransform>();
    GameObject* b = world.createObject("Button", &canvas->transform());
    b->addComponent<RectTransform>()->size = {300, 300};
    b->addComponent<Image>()->color = {1, 1, 1, 1};
    b->addComponent<Button>();
    // Builds a new list on each call and returns a copy of its first rectangle, which is the
    // button's image. at() throws if nothing was drawn, so a missing button fails the test.
    const auto drawn = [&] {
        RenderList list;
        world.ui().buildRenderList(list);
        return list.ui.at(0).rect;
    };
    const UiRect idle = drawn();
    world.ui().pointer({PointerEvent::Type::Down, {540, 960}, 1});
    // No frame runs in between: the pressed look follows pointer() directly, while the click
    // itself would wait for the frame.
    const UiRect held = drawn();
    EXPECT_EQ(world.ui().pressed(), b);
    EXPECT_LT(held.color.r, idle.color.r);
    // The held rectangle lies inside the idle one: its left edge moves right and its bottom edge
    // moves up.
    EXPECT_GT(held.min.x, idle.min.x);
    EXPECT_LT(held.max.y, idle.max.y);
    world.ui().pointer({PointerEvent::Type::Up, {540, 960}, 1});
    // Compared exactly, because the button must return to its idle look without leaving a
    // remainder.
    EXPECT_EQ(drawn().color, idle.color);
    EXPECT_EQ(drawn().min, idle.min);
}

TEST_F(ComponentsTest, ADragAnywhereOnTheAreaMovesTheSliderFromWhereTheFingerWentDown) {
    GameObject* canvas = world.createObject("Canvas");
    canvas->addComponent<Canvas>();
    canvas->addComponent<RectTransform>();
    GameObject* areaObject = world.createObject("Area", &canvas->transform());
    auto* art = areaObject->addComponent<RectTransform>();
    art->anchorMin = {0, 0};
    art->anchorMax = {1, 1};
    art->size = {0, -400}; // 200 clear at the top and at the bottom
    auto* area = areaObject->addComponent<DragArea>();
    GameObject* sliderObject = world.createObject("Slider", &canvas->transform());
    auto* srt = sliderObject->addComponent<RectTransform>();
    srt->size = {1000, 100};
    // Moves the slider's centre down to y = 1560, so it covers y 1510 to 1610 and x 40 to 1040,
    // inside the drag area.
    srt->offset = {0, 600};
    auto* slider = sliderObject->addComponent<Slider>();
    slider->minValue = -2.5f;
    slider->maxValue = 2.5f;
    slider->dragTravel = 1000; // 200 canvas pixels per unit
    // Links the two: a drag on the area changes this slider's value.
    area->slider = slider;
    GameObject* pause = world.createObject("Pause", &canvas->transform());
    // Lies over the middle of the area, y 910 to 1010, clear of the drags at y = 500.
    pause->addComponent<RectTransform>()->size = {100, 100};
    pause->addComponent<Image>();
    pause->addComponent<Button>();
    slider->setValue(1.0f);
    const std::int64_t finger = 7;
    // Sends one event for the same finger and runs a frame, so the slider's value can be read
    // straight after. The default y of 500 is on the area but away from both the slider and the
    // pause button.
    auto drag = [&](PointerEvent::Type type, float x, float y = 500) {
        world.ui().pointer({type, {x, y}, finger});
        frames(1);
    };
    // Going down far from the knob moves nothing; moving 100 px left moves half a unit.
    drag(PointerEvent::Type::Down, 900);
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    EXPECT_TRUE(world.ui().dragging(finger));
    // 100 px to the left at 200 px per unit is -0.5, taking the value from 1.0 to 0.5.
    drag(PointerEvent::Type::Move, 800);
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
    // Pushed past the left end it stays at the end, and the way back moves at once.
    drag(PointerEvent::Type::Move, 100);
    EXPECT_FLOAT_EQ(slider->value(), -2.5f);
    // The 700 px before would have led to -3.0 and were cut off at -2.5. The overshoot is not
    // remembered, so 40 px back count in full: 40 / 200 = 0.2, giving -2.3.
    drag(PointerEvent::Type::Move, 140);
    EXPECT_FLOAT_EQ(slider->value(), -2.3f);
    // The drag keeps the touch wherever it goes, off the area too, until it comes up.
    drag(PointerEvent::Type::Move, 340, 1900);
    // 200 px to the right add 1.0, although y = 1900 is below the area's edge at 1720.
    EXPECT_FLOAT_EQ(slider->value(), -1.3f);
    EXPECT_TRUE(world.ui().dragging(finger));
    drag(PointerEvent::Type::Up, 340, 1900);
    EXPECT_FALSE(world.ui().dragging(finger));
    // Outside the area (the 200 px band at the bottom) a touch steers nothing; a button over
    // the area takes its own touch.
    drag(PointerEvent::Type::Down, 540, 1850);
    EXPECT_FALSE(world.ui().dragging(finger));
    drag(PointerEvent::Type::Up, 540, 1850);
    // The pause button was made after the area and is drawn over it, so it gets the touch in the
    // middle.
    EXPECT_EQ(world.ui().hit({540, 960}), pause);
    // The slider itself, with a drag travel, drags relatively too.
    drag(PointerEvent::Type::Down, 100, 960 + 600);
    drag(PointerEvent::Type::Move, 300, 960 + 600);
    // The press at x = 100 does not make the knob jump. The 200 px that follow add 1.0 to -1.3.
    EXPECT_FLOAT_EQ(slider->value(), -0.3f);
    drag(PointerEvent::Type::Up, 300, 960 + 600);
}

TEST_F(ComponentsTest, TheSteeringSliderFollowsArrowKeys) {
    GameObject* s = world.createObject("Slider");
    auto* slider = s->addComponent<Slider>();
    slider->minValue = -2;
    slider->maxValue = 2;
    // Marks the slider as the one that listens to the arrow keys.
    slider->steering = true;
    slider->keySpeed = 2;
    frames(1);
    // The key counts as held until its release is sent, so one call is enough for many frames.
    world.ui().key(+1, true);
    frames(30);
    world.ui().key(+1, false);
    // Half a second at keySpeed 2 has moved the value by 1. These frames show that it stays there
    // once the key is up.
    frames(30);
    EXPECT_NEAR(slider->value(), 1.0f, 0.05f);
}

TEST_F(ComponentsTest, SoundSourceRulesThroughTheComponent) {
    GameObject* o = world.createObject("speaker");
    auto* src = o->addComponent<AudioSource>();
    // The part after "sfx:" names a sound in the folder that SetUp stored in sfxDir.
    auto jingle = world.audio().clip("sfx:level_complete");
    auto click = world.audio().clip("sfx:click");
    ASSERT_TRUE(jingle && click);
    // A new World plays through the null backend, which lets the test move audio time by hand.
    auto* backend = world.audio().nullBackend();
    ASSERT_TRUE(backend);
    src->setClip(jingle);
    src->play();
    EXPECT_TRUE(src->isPlaying());
    src->playOneShot(click);
    src->setClip(click); // a new clip does not stop the playback
    EXPECT_TRUE(src->isPlaying());
    // Ends the source's own playback.
    src->setEnabled(false);
    EXPECT_FALSE(src->isPlaying());
    src->play();
    EXPECT_FALSE(src->isPlaying()) << "a disabled source plays nothing";
    src->setEnabled(true);
    // Starts click, the clip set above while the jingle was sounding.
    src->play();
    world.audio().setListenerVolume(0);
    EXPECT_TRUE(src->isPlaying()) << "the listener volume stops nothing";
    // Just past the click's length. If the source had gone back to the much longer jingle, it
    // would still be playing.
    backend->advance(click->lengthSeconds + 0.01);
    EXPECT_FALSE(src->isPlaying());
    std::string err;
    EXPECT_FALSE(world.audio().clip("sfx:../../etc/passwd", &err));
    EXPECT_FALSE(err.empty());
}

TEST_F(ComponentsTest, ReplacingTheBackendWithLiveSourcesRebindsThem) {
    // A source made (and sounding) on the start-up backend, then the device backend replaces it:
    // the source must play on the new backend, not through the destroyed one.
    GameObject* o = world.createObject("speaker");
    auto* src = o->addComponent<AudioSource>();
    auto click = world.audio().clip("sfx:click");
    ASSERT_TRUE(click);
    src->setClip(click);
    src->play();
    src->playOneShot(click);
    ASSERT_TRUE(src->isPlaying());
    // Set before the swap, to show that the listener volume is carried over to the new backend.
    world.audio().setListenerVolume(0.25f);

    // The audio system takes ownership, and the old backend goes away together with its voices.
    // Sources must therefore drop their old voices and play through the new one from here on.
    world.audio().setBackend(std::make_unique<NullAudioBackend>());
    auto* fresh = world.audio().nullBackend();
    ASSERT_TRUE(fresh);
    EXPECT_FLOAT_EQ(world.audio().listenerVolume(), 0.25f);
    EXPECT_FALSE(src->isPlaying()) << "what sounded ended with the old backend";
    EXPECT_EQ(src->oneShotsSounding(), 0u);
    src->play();
    src->playOneShot(click);
    // Set between the two plays, so the restart runs with a volume other than the default.
    src->volume = 0.5f;
    src->play();
    EXPECT_TRUE(src->isPlaying());
    EXPECT_EQ(src->oneShotsSounding(), 1u);
    // The new backend has its own history: play, one-shot, play.
    ASSERT_EQ(fresh->history().size(), 3u);
    EXPECT_EQ(fresh->history()[0].clip, click->name);
    src->stop();
    EXPECT_FALSE(src->isPlaying());
    EXPECT_EQ(fresh->activeVoices(), 1u) << "stop ends the own playback, the one-shot plays out";
}

TEST_F(ComponentsTest, FollowerSpeedIsSteadyAlongTheArc) {
    // Equal windows of game time cover equal distances in space, on a straight two-point path
    // (whose curve parameter runs unevenly) and on a bend.
    const std::vector<std::vector<glm::vec3>> paths = {
        {{0, 0, 0}, {0, 0, -80}},
        {{0, 0, 0}, {0, 0, -20}, {15, 0, -35}, {15, 0, -70}},
    };
    for (const auto& pts : paths) {
        SCOPED_TRACE(pts.size());
        // A World of its own for each path, so that neither objects nor elapsed time carry over
        // between the two.
        World w{CHAINRUNNER_TEST_DATA};
        auto* path = w.createObject("path")->addComponent<SplinePath>();
        path->points = pts;
        path->rebuild();
        GameObject* rider = w.createObject("rider");
        auto* f = rider->addComponent<SplineFollower>();
        f->speed = 8;
        f->follow = true;
        f->setPath(path);
        // Gets the rider going first, so that the first window starts from a position already on
        // the path and in motion.
        for (int i = 0; i < 2; ++i)
            w.frame(1.0 / 60.0);
        glm::vec3 last = rider->transform().position();
        // Windows of 0.2 s; on the bend the straight chord between window ends is a little
        // shorter than the arc, so compare positions sampled every frame.
        while (!f->atEnd() && f->distance() < path->length() - 2) {
            // 12 frames are 0.2 s, or 1.6 units at speed 8. The loop stops 2 units before the end,
            // so no window includes the rider coming to a halt.
            float moved = 0;
            for (int i = 0; i < 12; ++i) {
                w.frame(1.0 / 60.0);
                const glm::vec3 p = rider->transform().position();
                moved += glm::distance(p, last);
                last = p;
            }
            // The speed may be off by 0.1 %, tight enough to show any unevenness of the curve
            // parameter.
            EXPECT_NEAR(moved / 0.2f, 8.0f, 8.0f * 0.001f) << "at distance " << f->distance();
        }
    }
}

TEST_F(ComponentsTest, MaterialIsCopiedPerObjectOnFirstAccessAndTheHighestCameraIsDrawn) {
    auto shared = std::make_shared<Material>();
    shared->color = {1, 0, 0, 1};
    auto* a = world.createObject("a")->addComponent<MeshRenderer>();
    auto* b = world.createObject("b")->addComponent<MeshRenderer>();
    a->sharedMaterial = b->sharedMaterial = shared;
    // The first call to material() gives a its own copy, so this offset must not reach b or the
    // shared material.
    a->material().mainTextureOffset = {0.5f, 0};
    EXPECT_EQ(b->currentMaterial().mainTextureOffset, glm::vec2(0));
    EXPECT_EQ(shared->mainTextureOffset, glm::vec2(0));
    auto* low = world.createObject("low")->addComponent<Camera>();
    auto* high = world.createObject("high")->addComponent<Camera>();
    low->depth = 0;
    high->depth = 5;
    // The cameras stand in different places, so the position in the list tells which one was
    // chosen.
    high->gameObject().transform().setPosition({0, 9, 0});
    // Disabling b leaves a as the one item expected in the list.
    b->setEnabled(false);
    RenderList list;
    buildSceneRenderList(world, list);
    EXPECT_EQ(list.items.size(), 1u);
    ASSERT_TRUE(list.hasCamera);
    EXPECT_EQ(list.camera.position, glm::vec3(0, 9, 0));
    high->setEnabled(false);
    // Reuses the same list, which must now show the remaining camera, low, at the origin.
    buildSceneRenderList(world, list);
    EXPECT_EQ(list.camera.position, glm::vec3(0));
}

// The list is drawn in the order the renderers were made, whatever came between them (other
// components, objects added to later, copies, destroyed ones), and a list kept from frame to frame
// holds exactly this frame's items.
TEST_F(ComponentsTest, SceneListKeepsCreationOrderAsRenderersComeAndGo) {
    // Marks each renderer by writing its id into the red channel of its own material, since a draw
    // item carries the colour but no object name.
    auto addRenderer = [](GameObject* o, float id, std::string texture = "") {
        auto* mr = o->addComponent<MeshRenderer>();
        mr->material().color = {id, 0, 0, 1};
        mr->material().texture = std::move(texture);
        return mr;
    };
    // Reads the ids back from the red channel in drawing order.
    auto ids = [](const RenderList& list) {
        std::vector<float> out;
        for (const DrawItem& d : list.items)
            out.push_back(d.color.r);
        return out;
    };
    GameObject* a = world.createObject("a");
    addRenderer(a, 1, "signs/long-name-of-a-sign-image.png");
    GameObject* b = world.createObject("b");
    // A component of another kind between the renderers, to show that it does not disturb their
    // order. Object b gets its renderer later.
    b->addComponent<Animator>()->speed = 0;
    GameObject* c = world.createObject("c");
    addRenderer(c, 3);
    addRenderer(b, 2); // added to an older object: still after c's, as made
    GameObject* fx = world.createObject("fx");
    fx->addComponent<ParticleBurst>(); // bursts as it is made
    world.createObject("cam")->addComponent<Camera>();
    GameObject* copy = world.instantiate(*c, {0, 0, 5}, glm::quat(1, 0, 0, 0));
    // The copy starts with c's id of 3 and needs its own to be told apart. This also relies on the
    // copy's material being separate from c's.
    copy->getComponent<MeshRenderer>()->material().color.r = 4;

    RenderList list;
    buildSceneRenderList(world, list);
    EXPECT_EQ(ids(list), (std::vector<float>{1, 3, 2, 4}));
    EXPECT_EQ(list.items[0].texture, "signs/long-name-of-a-sign-image.png");
    EXPECT_FALSE(list.particles.empty());
    EXPECT_TRUE(list.hasCamera);

    world.destroy(a);
    c->getComponent<MeshRenderer>()->setEnabled(false);
    // Lets the destroyed object go before the list is built again.
    frames(1);
    buildSceneRenderList(world, list);
    EXPECT_EQ(ids(list), (std::vector<float>{2, 4}));
    // The first slot used to hold a, with its long texture name. A reused item must be overwritten
    // in every field, or the old name would show up on b.
    EXPECT_EQ(list.items[0].texture, "") << "an item keeps nothing of the one it replaces";
    // The last column of the matrix is the position, here the one given to instantiate(), so this
    // item is the copy.
    EXPECT_EQ(list.items[1].world[3], glm::vec4(0, 0, 5, 1));

    c->getComponent<MeshRenderer>()->setEnabled(true);
    world.destroy(fx);
    frames(1);
    buildSceneRenderList(world, list);
    // Once enabled again, c returns to its place by creation, before b, and is not added at the
    // end.
    EXPECT_EQ(ids(list), (std::vector<float>{3, 2, 4}));
    EXPECT_TRUE(list.particles.empty());
}

TEST_F(ComponentsTest, ParticleBurstFiresEachTimeItsObjectIsSwitchedOn) {
    GameObject* o = world.createObject("fx");
    auto* p = o->addComponent<ParticleBurst>();
    // Adding the component to an active object already counts as being switched on.
    EXPECT_EQ(p->bursts(), 1);
    o->setActive(false);
    // No frame has run since the object was switched off, so the second burst comes from
    // setActive() itself.
    o->setActive(true);
    EXPECT_EQ(p->bursts(), 2);
    EXPECT_EQ(p->particles().size(), 48u);
    // After one second of game time the particles of both bursts must have run out.
    frames(60);
    EXPECT_TRUE(p->particles().empty());
}

} // namespace
