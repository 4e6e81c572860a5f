#include "platform/adaptive_scale.h"

#include <cmath>
#include <gtest/gtest.h>

namespace eng {
namespace {

constexpr double kOnTime = 1.0 / 60.0;
constexpr double kSlow = 1.0 / 30.0;

float run(AdaptiveScale& a, double interval, double seconds) {
    float s = a.scale();
    for (double t = 0; t < seconds; t += interval)
        s = a.frame(interval);
    return s;
}

TEST(AdaptiveScaleTest, LateFramesDrawTheSceneSmallerDownToTheFloorAndOnTimeOnesBringItBack) {
    AdaptiveScale a;
    EXPECT_EQ(run(a, kOnTime, 5.0), 1.0f); // on time: full resolution, nothing tried
    EXPECT_LT(run(a, kSlow, 1.0), 1.0f);
    EXPECT_FLOAT_EQ(run(a, kSlow, 30.0), 0.6f); // never below the floor
    EXPECT_FLOAT_EQ(run(a, kOnTime, 60.0), 1.0f);
}

TEST(AdaptiveScaleTest, AStepUpThatDoesNotHoldWaitsLongerBeforeTheNext) {
    // Drawing at 0.8 is on time and at 0.85 too slow: count the tries of 0.85 in a minute.
    AdaptiveScale a;
    float s = run(a, kSlow, 3.0);
    ASSERT_LT(s, 0.8f);
    int tries = 0;
    for (int frame = 0; frame < 60 * 60; ++frame) {
        const float before = s;
        s = a.frame(s > 0.8f + 1e-4f ? kSlow : kOnTime);
        if (s > 0.8f + 1e-4f && before <= 0.8f + 1e-4f) ++tries;
    }
    EXPECT_GE(tries, 2);
    EXPECT_LE(tries, 6); // 2, 4, 8, 16, 30 s waits: settles instead of swinging every few frames
    EXPECT_LE(s, 0.85f);
}

TEST(AdaptiveScaleTest, PausesHitchesAndNonsenseIntervalsAreIgnored) {
    AdaptiveScale a;
    for (double bad : {5.0, 1.5, 0.0, -1.0, std::nan(""), 1e300})
        for (int i = 0; i < 100; ++i)
            a.frame(bad);
    EXPECT_EQ(a.scale(), 1.0f);
    // A lone 0.3 s hitch between on-time frames, again and again, is no slow drawing either.
    for (int i = 0; i < 200; ++i)
        a.frame(i % 5 == 0 ? 0.3 : kOnTime);
    EXPECT_EQ(a.scale(), 1.0f);
}

TEST(AdaptiveScaleTest, ADeviceDrawingAFewFramesASecondStepsDownToo) {
    // Three frames a second, steadily: every interval is long, and all but the first count.
    AdaptiveScale a;
    EXPECT_FLOAT_EQ(run(a, 0.33, 60.0), 0.6f);
}

} // namespace
} // namespace eng
