#pragma once
// A world with the ad facade and wrapper on one object, the simulated SDK linked into its frame,
// and a network model the test sets. Requests and log lines are read back from the SDK and the
// engine log.
#include "ads/admob.h"
#include "ads/ads_plugin_script.h"
#include "ads/ads_types.h"
#include "platform/ads/ads_runtime.h"
#include "platform/ads/simulated_network.h"
#include "platform/ads/world_link.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/world.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace chainrunner::test {

struct Request {
    double time;
    std::string format, unit, outcome, npa;
    std::vector<std::string> testIds;
};

class AdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::log().setEcho(false);
        eng::log().clear();
        registerAdsTypes();
        rt.reset();
        adsdk::linkToWorld(world);
        AdsPluginScript::userConsent = false;
        useModel(model(1.0));
    }
    void TearDown() override {
        for (const std::string& line : eng::log().lines())
            EXPECT_NE(line.rfind("error in ", 0), 0u) << line;
        adsdk::unlinkFromWorld(world);
        rt.reset();
    }

    // Between the cases of a table: the facade's object goes, the SDK starts afresh.
    void restart() {
        if (obj) world.destroy(obj);
        world.frame(0);
        obj = nullptr;
        rt.reset();
        adsdk::linkToWorld(world);
        eng::log().clear();
        AdsPluginScript::userConsent = false;
        useModel(model(1.0));
    }
    static adsdk::NetworkModel model(double fill, int latencyMs = 0) {
        adsdk::NetworkModel m;
        m.initLatencyMs = 0;
        m.defaults.fillRate = fill;
        m.defaults.latencyMs = std::pair{latencyMs, latencyMs};
        return m;
    }
    void useModel(adsdk::NetworkModel m) { rt.setNetwork(std::make_unique<adsdk::SimulatedNetwork>(std::move(m))); }

    // The kept object of the entry scene: wrapper first, then the facade. `answered`: the consent
    // dialog was answered on an earlier start, with `consent`.
    void makeFacade(bool answered = true, int consent = 1) {
        if (answered) world.prefs().setInt("GDPRShown", 1);
        world.prefs().setInt("consent", consent);
        obj = world.createObject("Ads");
        admob = obj->addComponent<Admob>();
        facade = obj->addComponent<AdsPluginScript>();
        world.frame(0); // the facade's start
    }
    void frame(double dt = 1.0 / 60.0) { world.frame(dt); }
    // Frames of dt until `seconds` of real time have passed.
    void run(double seconds, double dt = 0.25) {
        const double end = world.time().realTime + seconds - 1e-9;
        while (world.time().realTime < end)
            world.frame(dt);
    }
    std::vector<Request> requests(const std::string& format = "") const {
        std::vector<Request> out;
        const nlohmann::json d = rt.dump();
        for (const auto& r : d["requests"]) {
            if (!format.empty() && r["format"] != format) continue;
            out.push_back({r["time"], r["format"], r["unit"], r["outcome"],
                           r["extras"].contains("npa") ? r["extras"]["npa"].get<std::string>() : "",
                           r["testIds"].get<std::vector<std::string>>()});
        }
        return out;
    }
    static int count(const std::string& line) {
        int n = 0;
        for (const auto& l : eng::log().lines())
            n += l == line;
        return n;
    }
    static bool loggedPrefix(const std::string& prefix) {
        for (const auto& l : eng::log().lines())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }

    eng::World world;
    adsdk::Runtime& rt = adsdk::Runtime::instance();
    eng::GameObject* obj = nullptr;
    Admob* admob = nullptr;
    AdsPluginScript* facade = nullptr;
};

} // namespace chainrunner::test
