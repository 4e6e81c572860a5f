#include "app/stress_bench.h"

#include "app/game_app.h"
#include "game/autoplayer.h"
#include "game/diamondpick.h"
#include "game/game_manager.h"
#include "game/game_types.h"
#include "game/ia.h"
#include "game/level_manager.h"
#include "platform/gl_renderer.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/render_components.h"
#include "platform/spline.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace chainrunner {

int runStressBench(int cups, int gates, int frames) {
    if (cups < 1 || gates < 0 || frames < 1) {
        std::fprintf(stderr,
                     "chainrunner: --bench-stress: needs N >= 1 cups, M >= 0 gates, F >= 1 frames (see --help)\n");
        return 2;
    }
    eng::log().setEcho(false);
    eng::World w(assetDir());
    registerGameTypes();
    w.seed(1);

    // The track: a straight path along -z, long enough for the whole run.
    const float length = 20.0f + 10.0f * (static_cast<float>(frames) + 600.0f) / 60.0f;
    auto* path = w.createObject("Path")->addComponent<eng::SplinePath>();
    path->points = {{0, 0, 0}, {0, 0, -length}};
    path->rebuild();
    eng::GameObject* managers = w.createObject("Managers");
    auto* lm = managers->addComponent<LevelManager>();
    lm->SplineForThisLevel = path;
    // The level controller lets the runner steer; its scene-start step needs labels and hands
    // this bench does not build, so give it a label and two empty-skinned hands.
    auto* gm = managers->addComponent<GameManager>();
    gm->coinsdisplay = w.createObject("Coins")->addComponent<eng::Text>();
    for (int h = 0; h < 2; ++h) {
        eng::GameObject* hand = w.createObject("Hand" + std::to_string(h));
        w.createObject("Skin0", &hand->transform())->setActive(false);
        gm->hands.emplace_back(hand);
    }
    gm->StartGame = true;

    eng::GameObject* sliderObj = w.createObject("Slider");
    auto* slider = sliderObj->addComponent<eng::Slider>();
    slider->minValue = -2.5f;
    slider->maxValue = 2.5f;

    eng::GameObject* runner = w.createObject("Player");
    auto* follower = runner->addComponent<eng::SplineFollower>();
    follower->speed = 10.0f;
    eng::GameObject* holder = w.createObject("Holder", &runner->transform());
    holder->setTag("Player");
    auto* holderCol = holder->addComponent<eng::BoxCollider>();
    holderCol->size = {0.8f, 1.5f, 0.8f};
    eng::GameObject* picked = w.createObject("PickedCups");
    auto* ia = runner->addComponent<IA>();
    ia->PlayerHolderActual = holder;
    ia->PickedCups = picked;
    ia->PathFollower = follower;
    ia->_playerLRMovementSlider = slider;
    w.frame(1.0 / 60.0); // first-active steps: the follower gets its path
    follower->follow = true;

    // The chain: the first cup joins from the character, every next one through FindIndex, once
    // the cups have had their first-active step (which clears the joined flag).
    std::vector<Diamondpick*> items;
    auto* scoreLabel = w.createObject("Score")->addComponent<eng::Text>();
    for (int i = 0; i < cups; ++i) {
        eng::GameObject* c = w.createObject("Cup" + std::to_string(i));
        c->setTag("Cup");
        c->transform().setPosition({0, 0.15f, static_cast<float>(i)});
        auto* col = c->addComponent<eng::BoxCollider>();
        col->isTrigger = true;
        col->size = glm::vec3(0.6f);
        auto* d = c->addComponent<Diamondpick>();
        d->CoffeeTag = w.createObject("CoffeeTag", &c->transform());
        d->CoffeeTag->setActive(false);
        d->MyText = scoreLabel;
        items.push_back(d);
    }
    w.frame(1.0 / 60.0);
    for (int i = 0; i < cups; ++i) {
        Diamondpick* d = items[static_cast<std::size_t>(i)];
        eng::GameObject* c = &d->gameObject();
        if (i == 0) {
            d->onTriggerEnter(*holderCol);
        } else {
            c->transform().setParent(&picked->transform());
            ia->Cups.emplace_back(c);
            d->AddedInBodyParts = true;
            d->FindIndex();
        }
    }
    for (int g = 0; g < gates; ++g) {
        eng::GameObject* gate = w.createObject("Gate" + std::to_string(g));
        gate->setTag("Tag");
        gate->transform().setPosition({0, 0.5f, -10.0f - 6.0f * static_cast<float>(g)});
        auto* col = gate->addComponent<eng::BoxCollider>();
        col->isTrigger = true;
        col->size = {4.0f, 2.0f, 0.4f};
    }

    const double dt = 1.0 / 60.0;
    for (int i = 0; i < 120; ++i)
        w.frame(dt);
    const auto before = w.contactsDelivered();
    const auto boundsBefore = w.physics().boundsUpdates();
    const auto stepsBefore = w.physics().steps();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        w.frame(dt);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double mean = ms / frames;
    const auto contacts = w.contactsDelivered() - before;
    const auto bounds = w.physics().boundsUpdates() - boundsBefore;
    const auto steps = w.physics().steps() - stepsBefore;
    std::printf("bench-stress N=%d M=%d F=%d: mean frame %.4f ms (%.2f%% of a 16.7 ms frame), %.1f ns per mover per "
                "frame, %llu contacts, %llu collider bounds updates (%.1f per physics step), chain %zu, score %d\n",
                cups, gates, frames, mean, 100.0 * mean / (1000.0 / 60.0), 1e6 * mean / cups,
                static_cast<unsigned long long>(contacts), static_cast<unsigned long long>(bounds),
                steps ? static_cast<double>(bounds) / static_cast<double>(steps) : 0.0, ia->Cups.size(),
                Diamondpick::score);
    return 0;
}

namespace {

// How busy a frame of play is to draw: chained cups (the camera keeps them on screen) and live
// particles. Read between frames, outside the timing.
long busyness(eng::World& w) {
    long n = IA::inst ? static_cast<long>(IA::inst->Cups.size()) : 0;
    for (eng::Component* c : w.components())
        if (auto* p = dynamic_cast<const eng::ParticleBurst*>(c); p && p->isActiveAndEnabled())
            n += static_cast<long>(p->particles().size());
    return n;
}

bool finishViewOn() { return IA::inst && IA::inst->lastbuildcamera && IA::inst->lastbuildcamera->activeInHierarchy(); }

AppOptions benchOptions(const std::string& level, const std::filesystem::path& prefs) {
    AppOptions o;
    o.headless = true;
    o.scene = level;
    o.autoplay = true;
    o.seed = 1;
    o.seedGiven = true;
    o.prefsPath = (prefs / "prefs.sqlite3").string();
    return o;
}

// Where the browser's adaptive resolution settles when frames come late: the scene at 70%.
constexpr float kBrowserSlowScale = 0.7f;

void reportDraw(GameApp& app, const char* what) {
    constexpr double kBudget = 1000.0 / 60.0;
    struct Size {
        int width, height;
        float scale;
        bool edge;
    };
    for (auto [width, height, scale, edge] :
         {Size{720, 1280, 1.0f, false}, Size{1080, 1920, 1.0f, false}, Size{1080, 1920, kBrowserSlowScale, false},
          Size{1080, 1920, 1.0f, true}}) {
        double ms = 0;
        int calls = 0;
        std::string error;
        std::array<double, eng::kRenderPassCount> passes{};
        if (!app.measureDraw(width, height, 60, &ms, &calls, &error, &passes, scale, edge)) {
            std::printf("bench-level draw: skipped (%s)\n", error.c_str());
            break;
        }
        std::string perPass;
        for (std::size_t p = 0; p < passes.size(); ++p)
            perPass += fmt::format("{}{} {:.2f}", p ? ", " : "", eng::renderPassName(static_cast<eng::RenderPass>(p)),
                                   passes[p]);
        std::string how;
        if (scale < 1.0f) how += fmt::format(" scene at {:.0f}%", static_cast<double>(scale) * 100.0);
        if (edge) how += " edge filter";
        if (!how.empty()) how = " (" + how.substr(1) + ")";
        std::printf("bench-level draw %s %dx%d%s: %.2f ms per frame (%.2f of the 16.7 ms budget), %d draw calls; "
                    "per pass (waiting after each): %s\n",
                    what, width, height, how.c_str(), ms, ms / kBudget, calls, perPass.c_str());
    }
}

} // namespace

int runLevelBench(const std::string& level) {
    const auto prefs = std::filesystem::temp_directory_path() / ("chainrunner-bench-" + std::to_string(::getpid()));
    eng::log().setEcho(false);
    int status = 0;
    long busiestFrame = -1, busiest = -1;
    {
        AppOptions o = benchOptions(level, prefs);
        GameApp app(o);
        std::string error;
        if (!app.init(&error)) {
            // An unknown level is the option's fault: a usage error, worded for this option.
            if (app.usageError() && error.rfind("--scene: ", 0) == 0) error = "--bench-level: " + error.substr(9);
            std::fprintf(stderr, "chainrunner: %s%s\n", error.c_str(), app.usageError() ? " (see --help)" : "");
            return app.usageError() ? 2 : 1;
        }
        eng::World& w = app.world();
        constexpr double kBudget = 1000.0 / 60.0;
        double total = 0, worst = 0;
        long frames = 0;
        // Until the level-complete (or failed) panel is up, at most three minutes of play.
        while (frames < 60 * 180) {
            // The autoplayer stands in for the player's finger; only the frame itself is timed.
            app.input();
            const auto t0 = std::chrono::steady_clock::now();
            w.frame(o.frameDt);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            total += ms;
            worst = std::max(worst, ms);
            ++frames;
            if (!finishViewOn()) {
                if (const long b = busyness(w); b > busiest) {
                    busiest = b;
                    busiestFrame = frames;
                }
            }
            const std::string state = Autoplayer::levelState(w);
            if (state == "complete" || state == "failed") break;
        }
        const double mean = total / static_cast<double>(frames);
        std::printf(
            "bench-level %s: %ld frames, %zu objects, frame logic mean %.4f ms (%.3f%% of 16.7 ms), worst %.3f ms, "
            "%s\n",
            level.c_str(), frames, w.objects().size(), mean, 100.0 * mean / kBudget, worst,
            Autoplayer::levelState(w).c_str());
        reportDraw(app, "finish");
    }
    if (busiestFrame > 0) {
        // The headless run repeats exactly, so a second run stops on the same busiest frame of play.
        // From a fresh store too, and with the same calls per frame.
        AppOptions o = benchOptions(level, prefs / "again");
        GameApp app(o);
        std::string error;
        if (app.init(&error)) {
            for (long i = 0; i < busiestFrame; ++i) {
                app.input();
                app.world().frame(o.frameDt);
            }
            std::printf("bench-level busiest frame of play: frame %ld, %zu cups chained, %ld cups and particles\n",
                        busiestFrame, IA::inst ? IA::inst->Cups.size() : 0, busyness(app.world()));
            reportDraw(app, "busiest");
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(prefs, ignored);
    return status;
}

} // namespace chainrunner
