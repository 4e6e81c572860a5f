// The physics step on the motion of a runner level: a chain of small trigger boxes moving
// together at 10 units per second (0.2 units per 50 Hz step) and rows of resting gates every 6
// units. One iteration is one physics step; every run makes the same 2500 steps (500 units, well
// inside the gates).
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/world.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace eng;

constexpr int kGates = 500;
constexpr float kStep = 0.2f;

struct ChainScene {
    World world;
    std::vector<Transform*> chain;
    std::uint64_t events = 0; // contacts and contact ends
    explicit ChainScene(int boxes) {
        log().setEcho(false);
        for (int g = 0; g < kGates; ++g) {
            GameObject* gate = world.createObject("Gate" + std::to_string(g));
            gate->transform().setPosition({0.0f, 0.5f, -10.0f - 6.0f * static_cast<float>(g)});
            auto* box = gate->addComponent<BoxCollider>();
            box->isTrigger = true;
            box->size = {4.0f, 2.0f, 0.4f};
        }
        for (int i = 0; i < boxes; ++i) {
            GameObject* o = world.createObject("Box" + std::to_string(i));
            o->transform().setPosition({0.0f, 0.15f, 1.5f * static_cast<float>(i)});
            auto* box = o->addComponent<BoxCollider>();
            box->isTrigger = true;
            box->size = glm::vec3(0.6f);
            chain.push_back(&o->transform());
        }
        for (int i = 0; i < 200; ++i)
            step();
    }
    void step() {
        for (Transform* t : chain)
            t->setPosition(t->position() - glm::vec3(0.0f, 0.0f, kStep));
        world.physics().step();
        events += world.takeContacts().size();
    }
};

void run(benchmark::State& state) {
    ChainScene scene(static_cast<int>(state.range(0)));
    Physics& p = scene.world.physics();
    const auto events = scene.events;
    const auto bounds = p.boundsUpdates();
    for (auto _ : state)
        scene.step();
    state.counters["events/step"] =
        benchmark::Counter(static_cast<double>(scene.events - events), benchmark::Counter::kAvgIterations);
    state.counters["bounds/step"] =
        benchmark::Counter(static_cast<double>(p.boundsUpdates() - bounds), benchmark::Counter::kAvgIterations);
    state.counters["ns/box"] = benchmark::Counter(static_cast<double>(state.iterations()) * state.range(0),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Exact bounds kept sorted along the track.
void SortedSweep(benchmark::State& s) { run(s); }

BENCHMARK(SortedSweep)->Arg(1000)->Arg(4000)->Iterations(2500)->Unit(benchmark::kMicrosecond);

} // namespace
