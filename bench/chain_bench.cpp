// The stress run's frame (the scene of `--bench-stress`: N chained cups, N/2 "Tag" gates) against
// a hand-written loop doing the same work: the same follow arithmetic in chain order, then at
// every physics step a sort-and-sweep over the same boxes (insertion sort along z, a sweep, the
// touching pairs sorted and compared with the last step's), and the same score label for every
// cup that enters a gate. The hand loop replays the character's holder as the engine moved it,
// in interleaved chunks of 100 frames, so both see the same motion; their contacts must agree
// (a mismatch fails the run). Counters: ns per cup per frame of each, and their ratio.
#include "game/diamondpick.h"
#include "game/game_types.h"
#include "game/stress_scene.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using namespace chainrunner;
using Clock = std::chrono::steady_clock;

struct Frame {
    glm::vec3 holder; // the holder's world position after the frame
    float dt;
    int steps; // physics steps in the frame
};

// The hand-written loop. Box 0 is the holder, 1..N the cups in chain order, then the gates.
class HandLoop {
public:
    HandLoop(eng::World& w, const StressScene& scene) {
        eng::Physics& p = w.physics();
        std::unordered_map<std::uint32_t, std::uint32_t> index; // shape slot -> box
        auto add = [&](const eng::Collider& c, bool moves, float y, float z) {
            const int weight = static_cast<int>(c.gameObject().components().size());
            index[c.id().index] = static_cast<std::uint32_t>(boxes.size());
            Box b;
            b.trigger = c.isTrigger;
            b.weight = weight;
            b.extent = p.extent(c.id());
            b.min = p.boundsMin(c.id());
            b.max = p.boundsMax(c.id());
            boxes.push_back(b);
            if (moves) {
                positions.push_back(c.transform().position());
                offsets.emplace_back(y, z);
            }
        };
        add(*scene.holderCollider, false, 0, 0);
        for (std::size_t i = 0; i < scene.cups.size(); ++i)
            add(*scene.cups[i]->gameObject().getComponent<eng::Collider>(), true, i == 0 ? 0.15f : 0.0f,
                i == 0 ? 0.0f : 1.0f);
        for (eng::GameObject* g : scene.gates)
            add(*g->getComponent<eng::Collider>(), false, 0, 0);
        for (const auto& [a, b] : p.overlaps())
            last.push_back(key(index.at(a.index), index.at(b.index)));
        std::sort(last.begin(), last.end());
        order.resize(boxes.size());
        for (std::uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return boxes[a].min.z < boxes[b].min.z; });
        gateFrom = 1 + static_cast<std::uint32_t>(positions.size());
        holder = scene.holder->transform().position();
        label = scene.cups.front()->MyText.get();
    }

    void frame(const Frame& f) {
        for (int s = 0; s < f.steps; ++s)
            step();
        // The follow step, in chain order: the head follows the holder, each other cup the one before.
        const float t = std::clamp(f.dt * 20.0f, 0.0f, 1.0f);
        glm::vec3 leader = f.holder;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            const glm::vec3 target = leader + glm::vec3(0.0f, offsets[i].first, offsets[i].second);
            glm::vec3& p = positions[i];
            p = p + (target - p) * t;
            leader = p;
        }
        holder = f.holder;
    }

    std::size_t overlapCount() const { return last.size(); }
    std::uint64_t contacts = 0; // calls into components, as the engine counts them
    int score = 0;

private:
    struct Box {
        glm::vec3 min, max, extent;
        bool trigger;
        int weight; // components on the box's object, each of which gets the event
    };
    static std::uint64_t key(std::uint32_t a, std::uint32_t b) {
        if (b < a) std::swap(a, b);
        return (static_cast<std::uint64_t>(a) << 32) | b;
    }

    void step() {
        boxes[0].min = holder - boxes[0].extent;
        boxes[0].max = holder + boxes[0].extent;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            Box& b = boxes[i + 1];
            b.min = positions[i] - b.extent;
            b.max = positions[i] + b.extent;
        }
        // Insertion sort of the box order by its low z, then the sweep.
        for (std::size_t i = 1; i < order.size(); ++i) {
            const std::uint32_t moving = order[i];
            const float lo = boxes[moving].min.z;
            std::size_t j = i;
            while (j > 0 && lo < boxes[order[j - 1]].min.z) {
                order[j] = order[j - 1];
                --j;
            }
            order[j] = moving;
        }
        current.clear();
        for (std::size_t i = 0; i < order.size(); ++i) {
            const Box& a = boxes[order[i]];
            for (std::size_t j = i + 1; j < order.size(); ++j) {
                const Box& b = boxes[order[j]];
                if (b.min.z > a.max.z) break;
                if (!(a.trigger || b.trigger)) continue;
                if (b.min.x <= a.max.x && a.min.x <= b.max.x && b.min.y <= a.max.y && a.min.y <= b.max.y)
                    current.push_back(key(order[i], order[j]));
            }
        }
        std::sort(current.begin(), current.end());
        // Ends, then new contacts.
        std::size_t i = 0, j = 0;
        while (i < last.size() || j < current.size()) {
            if (j == current.size() || (i < last.size() && last[i] < current[j])) {
                deliver(last[i++], false);
            } else if (i == last.size() || current[j] < last[i]) {
                deliver(current[j++], true);
            } else {
                ++i;
                ++j;
            }
        }
        std::swap(last, current);
    }

    void deliver(std::uint64_t pair, bool enter) {
        const auto a = static_cast<std::uint32_t>(pair >> 32);
        const auto b = static_cast<std::uint32_t>(pair);
        contacts += static_cast<std::uint64_t>(boxes[a].weight + boxes[b].weight);
        // A chained cup that enters a gate counts a point and shows the score.
        if (enter && a >= 1 && a < gateFrom && b >= gateFrom) {
            ++score;
            label->text = "$:" + std::to_string(score);
        }
    }

    std::vector<Box> boxes;
    std::vector<glm::vec3> positions;             // the cups'
    std::vector<std::pair<float, float>> offsets; // their follow offsets (y, z)
    std::vector<std::uint32_t> order;             // boxes by low z
    std::vector<std::uint64_t> last, current;     // touching pairs, sorted
    std::uint32_t gateFrom = 0;
    glm::vec3 holder{0.0f}; // where the holder was at the last frame's end
    eng::Text* label = nullptr;
};

void StressVsHandLoop(benchmark::State& state) {
    eng::log().setEcho(false);
    const int cups = static_cast<int>(state.range(0));
    constexpr int kChunk = 100;
    const int frames = static_cast<int>(state.max_iterations) * kChunk;
    eng::World w(CHAINRUNNER_ASSET_DIR);
    registerGameTypes();
    w.seed(1);
    const StressScene scene = buildStressScene(w, cups, cups / 2, frames);
    const double dt = 1.0 / 60.0;
    for (int i = 0; i < 120; ++i)
        w.frame(dt);
    HandLoop hand(w, scene);
    const int scoreBefore = Diamondpick::score;
    const std::uint64_t contactsBefore = w.contactsDelivered();
    double engineNs = 0, handNs = 0;
    std::vector<Frame> chunk(kChunk);
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (Frame& f : chunk) {
            const std::uint64_t steps = w.physics().steps();
            w.frame(dt);
            f = {scene.holder->transform().position(), w.deltaTime(), static_cast<int>(w.physics().steps() - steps)};
        }
        auto t1 = Clock::now();
        for (const Frame& f : chunk)
            hand.frame(f);
        if (std::getenv("CHAIN_BENCH_CHUNKS"))
            std::fprintf(stderr, "chunk: engine overlaps %zu hand %zu, contacts %llu vs %llu\n",
                         w.physics().overlappingPairs(), hand.overlapCount(),
                         (unsigned long long)(w.contactsDelivered() - contactsBefore),
                         (unsigned long long)hand.contacts);
        auto t2 = Clock::now();
        engineNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        handNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const std::uint64_t engineContacts = w.contactsDelivered() - contactsBefore;
    if (engineContacts != hand.contacts || Diamondpick::score - scoreBefore != hand.score)
        state.SkipWithError(("contacts differ: engine " + std::to_string(engineContacts) + ", hand loop " +
                             std::to_string(hand.contacts))
                                .c_str());
    const double cupFrames = static_cast<double>(cups) * frames;
    state.counters["engine ns/cup-frame"] = engineNs / cupFrames;
    state.counters["hand ns/cup-frame"] = handNs / cupFrames;
    state.counters["ratio"] = handNs > 0 ? engineNs / handNs : 0;
    state.counters["contacts"] = static_cast<double>(engineContacts);
}

BENCHMARK(StressVsHandLoop)
    ->Arg(125)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

} // namespace
