#include "platform/sorted_sweep.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace eng;

namespace {

struct Box {
    glm::vec3 min, max;
    bool live = false;
    SortedSweep::Slot slot = 0;
};

using Pairs = std::set<std::pair<int, int>>;

bool finite(const Box& b) {
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(b.min[k]) || !std::isfinite(b.max[k])) return false;
    return true;
}

Pairs bruteForce(const std::vector<Box>& boxes) {
    Pairs out;
    for (int i = 0; i < static_cast<int>(boxes.size()); ++i)
        for (int j = i + 1; j < static_cast<int>(boxes.size()); ++j) {
            const Box &a = boxes[static_cast<std::size_t>(i)], &b = boxes[static_cast<std::size_t>(j)];
            if (!a.live || !b.live || !finite(a) || !finite(b)) continue;
            if (glm::all(glm::lessThanEqual(a.min, b.max)) && glm::all(glm::lessThanEqual(b.min, a.max)))
                out.insert({i, j});
        }
    return out;
}

// The sweep's pairs, as box indices (user pointers into `boxes`), each pair checked to come once.
Pairs swept(SortedSweep& sweep, const std::vector<Box>& boxes) {
    Pairs out;
    int repeats = 0;
    sweep.forEachOverlap([&](void* ua, void* ub) {
        int a = static_cast<int>(static_cast<const Box*>(ua) - boxes.data());
        int b = static_cast<int>(static_cast<const Box*>(ub) - boxes.data());
        if (b < a) std::swap(a, b);
        repeats += !out.insert({a, b}).second;
    });
    EXPECT_EQ(repeats, 0);
    return out;
}

// A scene's worth of boxes under every kind of change the physics step makes: a chain moving
// along one axis with small sideways drift, boxes joining and leaving, teleports, boxes whose
// bounds go non-finite and come back, and a turn of the whole scene onto another axis (which
// makes the sweep change its axis). After every step the pairs must be exactly the brute-force ones.
TEST(SortedSweepTest, FindsExactlyTheOverlappingPairsThroughMovesJoinsLeavesAndAxisChanges) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Box> boxes(300);
    SortedSweep sweep;
    auto join = [&](std::size_t i, glm::vec3 centre, glm::vec3 half) {
        Box& b = boxes[i];
        b.min = centre - half;
        b.max = centre + half;
        b.live = true;
        b.slot = sweep.add(b.min, b.max, &b);
    };
    // Resting gates along -z, touching faces included (closed boxes), and a chain among them.
    for (std::size_t i = 0; i < 100; ++i)
        join(i, {0.0f, 0.5f, -6.0f * static_cast<float>(i)}, {2.0f, 1.0f, 0.2f});
    for (std::size_t i = 100; i < 250; ++i)
        join(i, {unit(rng) - 0.5f, 0.15f, 0.7f * static_cast<float>(i - 100)}, glm::vec3(0.3f));
    glm::vec3 heading(0, 0, -0.2f);
    for (int step = 0; step < 400; ++step) {
        if (step == 200) {
            // The whole scene is laid along x from here (x and z swap), and the chain runs along it.
            heading = {-0.2f, 0, 0};
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                Box& b = boxes[i];
                std::swap(b.min.x, b.min.z);
                std::swap(b.max.x, b.max.z);
                if (b.live && i < 100) sweep.move(b.slot, b.min, b.max); // the chain moves below
            }
        }
        for (std::size_t i = 100; i < boxes.size(); ++i) {
            Box& b = boxes[i];
            const float roll = unit(rng);
            if (!b.live) {
                glm::vec3 at(unit(rng) * 20 - 10, 0.15f, -unit(rng) * 300);
                if (step >= 200) std::swap(at.x, at.z);
                if (roll < 0.02f) join(i, at, glm::vec3(0.3f));
                continue;
            }
            if (roll < 0.01f) {
                sweep.remove(b.slot);
                b.live = false;
                continue;
            }
            glm::vec3 drift(0, 0, (unit(rng) - 0.5f) * 0.1f); // sideways
            if (step < 200) std::swap(drift.x, drift.z);
            glm::vec3 d = heading + drift;
            if (roll > 0.995f) d = {unit(rng) * 40 - 20, 0, unit(rng) * 200 - 100}; // teleport
            b.min += d;
            b.max += d;
            if (roll > 0.99f && roll <= 0.995f) {
                b.min.y = std::numeric_limits<float>::quiet_NaN();
            } else if (!finite(b)) {
                b.min.y = b.max.y - 0.6f;
            }
            sweep.move(b.slot, b.min, b.max);
        }
        ASSERT_EQ(swept(sweep, boxes), bruteForce(boxes)) << "step " << step;
    }
    EXPECT_EQ(sweep.axis(), 0) << "the boxes spread along x by the end";
}

// Everything in one place, or everything jumping at once: still exact.
TEST(SortedSweepTest, PilesAndWholeSceneJumpsStayExact) {
    std::vector<Box> boxes(64);
    SortedSweep sweep;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        boxes[i] = {glm::vec3(-0.5f), glm::vec3(0.5f), true, 0};
        boxes[i].slot = sweep.add(boxes[i].min, boxes[i].max, &boxes[i]);
    }
    EXPECT_EQ(swept(sweep, boxes).size(), 64u * 63u / 2u);
    // Reversed order along every axis in one step, far more shifting than a step normally needs;
    // neighbours now touch at a corner, which counts as overlapping.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const glm::vec3 c(-1.0f * static_cast<float>(i));
        boxes[i].min = c - 0.5f;
        boxes[i].max = c + 0.5f;
        sweep.move(boxes[i].slot, boxes[i].min, boxes[i].max);
    }
    EXPECT_EQ(swept(sweep, boxes), bruteForce(boxes));
    EXPECT_EQ(swept(sweep, boxes).size(), 63u);
    EXPECT_EQ(sweep.size(), 64u);
}

} // namespace
