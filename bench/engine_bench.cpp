// Frame cost of the engine core, headless: component updates, pending delayed calls and sequences,
// trigger contacts and UI pointer input. Each world is built before the timed loop; unless a
// benchmark says otherwise one iteration is one whole World::frame(1/60). At 1/60 s a frame and a
// fixed step of 0.02 s, five frames in six run one fixed step (and so one physics step), the
// sixth none: the figures are averages over that cycle. "vs16.7ms" is the share of a 60 Hz frame.
// With repetitions, a "min" line (the fastest repetition) joins the usual aggregates.
#include "platform/component.h"
#include "platform/coroutine.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace eng;

constexpr double kFrameDt = 1.0 / 60.0;
constexpr double kBudgetMs = 1000.0 / 60.0;

// The cheapest useful update: one counter.
class BenchTicker : public Component {
public:
    std::uint64_t ticks = 0;
    void update() override { ++ticks; }
};

// Holds delayed calls and sequences; does nothing per frame itself.
class BenchHost : public Component {
public:
    int calls = 0;
    void Tick() { ++calls; }
    Co waitFar() { co_await seconds(1.0e6f); }
    Co everyFrame() {
        for (;;)
            co_await nextFrame();
    }
    Co waitBriefly() { co_await seconds(0.001f); }
    Co oneFrame() { co_await nextFrame(); }
    static void reflect(TypeBuilder<BenchHost>& t) { t.op("Tick", &BenchHost::Tick); }
};

// Slides its object along +x at a steady speed, wrapping at the end of the track.
class BenchMover : public Component {
public:
    float speed = 6.0f; // units per second: a tenth of a unit per frame
    float trackLength = 1000.0f;
    void update() override {
        glm::vec3 p = transform().localPosition();
        p.x += speed * world().deltaTime();
        if (p.x > trackLength) p.x -= trackLength;
        transform().setLocalPosition(p);
    }
};

// The fastest repetition: on a shared machine the figure least disturbed by other work.
double minOf(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

void setUp() {
    log().setEcho(false);
    registerType<BenchTicker>("BenchTicker");
    registerType<BenchHost>("BenchHost");
    registerType<BenchMover>("BenchMover");
}

// Wall time of the timed parts only, for the budget counter.
class FrameClock {
public:
    template <class F> void time(F&& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        m_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++m_n;
    }
    void report(benchmark::State& state) const { state.counters["vs16.7ms"] = m_n ? m_ms / m_n / kBudgetMs : 0.0; }

private:
    double m_ms = 0;
    long m_n = 0;
};

// Average per-phase milliseconds, from the world's own phase timings.
class PhaseSums {
public:
    void add(const PhaseTimes& p) {
        m_fixed += p.fixed;
        m_update += p.update;
        m_scheduler += p.scheduler;
        m_late += p.late;
        ++m_n;
    }
    void report(benchmark::State& state) const {
        if (!m_n) return;
        state.counters["fixedMs"] = m_fixed / m_n;
        state.counters["updateMs"] = m_update / m_n;
        state.counters["schedMs"] = m_scheduler / m_n;
        state.counters["lateMs"] = m_late / m_n;
    }

private:
    double m_fixed = 0, m_update = 0, m_scheduler = 0, m_late = 0;
    long m_n = 0;
};

std::vector<BenchHost*> makeHosts(World& w, int n) {
    std::vector<BenchHost*> hosts;
    hosts.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        hosts.push_back(w.createObject("Host" + std::to_string(i))->addComponent<BenchHost>());
    return hosts;
}

// Every host gets one delayed call and one sequence that stay pending: half the sequences wait
// seconds far ahead, half wait one frame and wait again every frame.
void schedulePending(std::vector<BenchHost*>& hosts) {
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        BenchHost* h = hosts[i];
        h->invoke("Tick", 1.0e6f);
        h->startCoroutine(i % 2 ? h->everyFrame() : h->waitFar());
    }
}

void EngineFrameComponents(benchmark::State& state) {
    setUp();
    const int n = static_cast<int>(state.range(0));
    World w;
    for (int i = 0; i < n; ++i)
        w.createObject("Ticker" + std::to_string(i))->addComponent<BenchTicker>();
    w.frame(kFrameDt); // first-active steps
    FrameClock clock;
    PhaseSums phases;
    for (auto _ : state) {
        clock.time([&] { w.frame(kFrameDt); });
        phases.add(w.phaseTimes());
    }
    clock.report(state);
    phases.report(state);
    state.counters["components"] = static_cast<double>(w.components().size());
}
BENCHMARK(EngineFrameComponents)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minOf);

// A frame while n delayed calls and n sequences are pending (n/2 of them resume every frame).
void EngineFramePending(benchmark::State& state) {
    setUp();
    const int n = static_cast<int>(state.range(0));
    World w;
    auto hosts = makeHosts(w, n);
    w.frame(kFrameDt);
    schedulePending(hosts);
    w.frame(kFrameDt);
    FrameClock clock;
    PhaseSums phases;
    for (auto _ : state) {
        clock.time([&] { w.frame(kFrameDt); });
        phases.add(w.phaseTimes());
    }
    clock.report(state);
    phases.report(state);
    state.counters["pendingTimers"] = static_cast<double>(w.pendingTimers());
}
BENCHMARK(EngineFramePending)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minOf);

// Scheduling n delayed calls and starting n sequences (half waiting seconds, half one frame),
// between two frames. Only the scheduling is timed; the untimed frames after it run them all
// out, so every iteration starts from an empty queue. (The length of a delay hardly changes what
// a push costs, so these short ones stand in for long ones.) "perEntry" is seconds per entry.
void EngineSchedule(benchmark::State& state) {
    setUp();
    const int n = static_cast<int>(state.range(0));
    World w;
    auto hosts = makeHosts(w, n);
    w.frame(kFrameDt);
    FrameClock clock;
    for (auto _ : state) {
        clock.time([&] {
            for (std::size_t i = 0; i < hosts.size(); ++i) {
                BenchHost* h = hosts[i];
                h->invoke("Tick", 0.001f);
                h->startCoroutine(i % 2 ? h->oneFrame() : h->waitBriefly());
            }
        });
        state.PauseTiming();
        w.frame(kFrameDt);
        w.frame(kFrameDt);
        if (w.pendingTimers() != 0) {
            state.SkipWithError("the scheduled entries did not all run");
            break;
        }
        state.ResumeTiming();
    }
    clock.report(state);
    state.counters["perEntry"] = benchmark::Counter(
        static_cast<double>(2 * n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(EngineSchedule)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minOf);

// A frame that destroys one object (one component, nothing scheduled on it) while n delayed
// calls and n sequences of other objects are pending. Compare with EngineFramePending.
void EngineFrameDestroyWhilePending(benchmark::State& state) {
    setUp();
    const int n = static_cast<int>(state.range(0));
    World w;
    auto hosts = makeHosts(w, n);
    w.frame(kFrameDt);
    schedulePending(hosts);
    w.frame(kFrameDt);
    FrameClock clock;
    for (auto _ : state) {
        state.PauseTiming();
        GameObject* victim = w.createObject("Victim");
        victim->addComponent<BenchTicker>();
        state.ResumeTiming();
        clock.time([&] {
            w.destroy(victim);
            w.frame(kFrameDt);
        });
    }
    clock.report(state);
    state.counters["pendingTimers"] = static_cast<double>(w.pendingTimers());
}
BENCHMARK(EngineFrameDestroyWhilePending)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minOf);

// Tearing a world down: n objects, with (1) or without (0) one delayed call and one
// far-off sequence wait each still pending. A scene switch goes through the same steps.
void EngineTeardown(benchmark::State& state) {
    setUp();
    const int n = static_cast<int>(state.range(0));
    const bool pending = state.range(1) != 0;
    FrameClock clock;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<World>();
        auto hosts = makeHosts(*w, n);
        w->frame(kFrameDt);
        if (pending) {
            for (BenchHost* h : hosts) {
                h->invoke("Tick", 1.0e6f);
                h->startCoroutine(h->waitFar());
            }
        }
        state.ResumeTiming();
        clock.time([&] { w.reset(); });
    }
    clock.report(state);
}
BENCHMARK(EngineTeardown)
    ->ArgNames({"objects", "pending"})
    ->ArgsProduct({{250, 500, 1000, 2000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", minOf);

// 500 static trigger boxes every 2 units along x (1.6 wide, 20 deep); the moving boxes (0.5 wide)
// ride in ten lanes across them, spread evenly, so each overlaps about one trigger at a time and
// no two movers touch. Each mover crosses a trigger every 20 frames.
struct TriggerScene {
    World world;
    explicit TriggerScene(int movers) {
        constexpr int kTriggers = 500;
        constexpr int kLanes = 10;
        constexpr float kSpacing = 2.0f;
        const float track = kTriggers * kSpacing;
        for (int i = 0; i < kTriggers; ++i) {
            GameObject* o = world.createObject("Trigger" + std::to_string(i));
            o->transform().setLocalPosition({i * kSpacing, 0.0f, 0.0f});
            auto* box = o->addComponent<BoxCollider>();
            box->isTrigger = true;
            box->size = {1.6f, 1.0f, 20.0f};
        }
        const int perLane = (movers + kLanes - 1) / kLanes;
        for (int i = 0; i < movers; ++i) {
            const int lane = i % kLanes, slot = i / kLanes;
            GameObject* o = world.createObject("Mover" + std::to_string(i));
            o->transform().setLocalPosition(
                {track * (slot + 0.37f * lane / kLanes) / perLane, 0.0f, -9.0f + 2.0f * lane});
            o->addComponent<BoxCollider>()->size = glm::vec3(0.5f);
            o->addComponent<BenchMover>()->trackLength = track;
        }
        // Bullet's broad phase keeps refining its tree as the boxes move: a frame's cost falls by a
        // fifth over the first minute of play, most of it in the first ten seconds. Time it after.
        for (int i = 0; i < 600; ++i)
            world.frame(kFrameDt);
    }
};

// One scene per mover count, kept across the runs the library makes of the same count, so every
// run times a settled broad phase rather than some runs a fresh one.
TriggerScene& triggerScene(int movers) {
    static std::unique_ptr<TriggerScene> scene;
    static int built = -1;
    if (built != movers) {
        scene.reset();
        scene = std::make_unique<TriggerScene>(movers);
        built = movers;
    }
    return *scene;
}

void EngineTriggers(benchmark::State& state) {
    setUp();
    World& w = triggerScene(static_cast<int>(state.range(0))).world;
    const std::uint64_t before = w.contactsDelivered();
    FrameClock clock;
    PhaseSums phases;
    for (auto _ : state) {
        clock.time([&] { w.frame(kFrameDt); });
        phases.add(w.phaseTimes());
    }
    clock.report(state);
    phases.report(state);
    state.counters["contacts/frame"] =
        benchmark::Counter(static_cast<double>(w.contactsDelivered() - before), benchmark::Counter::kAvgIterations);
    state.counters["contactsDelivered"] = static_cast<double>(w.contactsDelivered());
    state.counters["overlaps"] = static_cast<double>(w.physics().overlappingPairs());
}
BENCHMARK(EngineTriggers)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minOf);

// A canvas with a grid of panels, ten to a row; each panel holds a 2 x 2 grid of smaller buttons.
// Every widget is RectTransform + Image + Button, so the widget count is five per panel.
struct UiScene {
    World world;
    std::vector<glm::vec2> points; // pointer positions spread over the canvas
    int clicks = 0;

    explicit UiScene(int widgets) {
        world.ui().setCanvasSize({1080, 1920});
        GameObject* canvas = world.createObject("Canvas");
        canvas->addComponent<Canvas>();
        canvas->addComponent<RectTransform>();
        const int panels = widgets / 5;
        constexpr int kCols = 10;
        const int rows = (panels + kCols - 1) / kCols;
        for (int p = 0; p < panels; ++p) {
            const glm::vec2 lo(float(p % kCols) / kCols, float(p / kCols) / rows);
            const glm::vec2 hi(float(p % kCols + 1) / kCols, float(p / kCols + 1) / rows);
            GameObject* panel = widget("Panel" + std::to_string(p), &canvas->transform(), lo, hi, -8.0f);
            for (int k = 0; k < 4; ++k) {
                const glm::vec2 clo(0.5f * (k % 2), 0.5f * (k / 2));
                widget("Button" + std::to_string(k), &panel->transform(), clo, clo + 0.5f, -12.0f);
            }
        }
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> x(0.0f, 1080.0f), y(0.0f, 1920.0f);
        for (int i = 0; i < 64; ++i)
            points.emplace_back(x(rng), y(rng));
        world.frame(kFrameDt);
    }

    GameObject* widget(std::string name, Transform* parent, glm::vec2 lo, glm::vec2 hi, float inset) {
        GameObject* o = world.createObject(std::move(name), parent);
        auto* rt = o->addComponent<RectTransform>();
        rt->anchorMin = lo;
        rt->anchorMax = hi;
        rt->size = glm::vec2(inset);
        o->addComponent<Image>();
        o->addComponent<Button>()->onClick.addListener([this] { ++clicks; });
        return o;
    }
};

// One pointer move and the hit test a hover or press would make.
void UiPointerMoveHit(benchmark::State& state) {
    setUp();
    UiScene s(static_cast<int>(state.range(0)));
    std::size_t i = 0, hits = 0;
    FrameClock clock;
    for (auto _ : state) {
        const glm::vec2 p = s.points[i++ % s.points.size()];
        clock.time([&] {
            s.world.ui().pointer({PointerEvent::Type::Move, p, 1});
            GameObject* o = s.world.ui().hit(p);
            benchmark::DoNotOptimize(o);
            hits += o != nullptr;
        });
    }
    clock.report(state);
    state.counters["hitRate"] = i ? static_cast<double>(hits) / static_cast<double>(i) : 0.0;
}
BENCHMARK(UiPointerMoveHit)
    ->Arg(125)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minOf);

// Ten pointer moves fed in as the window loop would, then the frame.
void UiFrameMoves(benchmark::State& state) {
    setUp();
    UiScene s(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    FrameClock clock;
    for (auto _ : state) {
        clock.time([&] {
            for (int k = 0; k < 10; ++k)
                s.world.ui().pointer({PointerEvent::Type::Move, s.points[i++ % s.points.size()], 1});
            s.world.frame(kFrameDt);
        });
    }
    clock.report(state);
}
BENCHMARK(UiFrameMoves)
    ->Arg(125)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minOf);

// A tap: press, eight moves, release on the same point (two hit tests, one click), then the frame
// that delivers the click.
void UiFrameTap(benchmark::State& state) {
    setUp();
    UiScene s(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    FrameClock clock;
    for (auto _ : state) {
        const glm::vec2 p = s.points[i++ % s.points.size()];
        clock.time([&] {
            auto& ui = s.world.ui();
            ui.pointer({PointerEvent::Type::Down, p, 1});
            for (int k = 0; k < 8; ++k)
                ui.pointer({PointerEvent::Type::Move, p, 1});
            ui.pointer({PointerEvent::Type::Up, p, 1});
            s.world.frame(kFrameDt);
        });
    }
    clock.report(state);
    state.counters["clicks/tap"] = i ? static_cast<double>(s.clicks) / static_cast<double>(i) : 0.0;
}
BENCHMARK(UiFrameTap)
    ->Arg(125)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minOf);

} // namespace
