#include "platform/ads/world_link.h"

#include "platform/ads/ads_runtime.h"
#include "platform/log.h"
#include "platform/os_services.h"
#include "platform/world.h"

namespace adsdk {

void linkToWorld(eng::World& world) {
    Runtime& rt = Runtime::instance();
    eng::World* w = &world;
    rt.setHost(Host{[w] { return w->time().realTime; }, [w] { return w->os().utcNow(); },
                    [](const std::string& line) { eng::log().write(line); }});
    // The executor's actions go to the world's main-thread queue, which the world drains right
    // after this step.
    rt.setMainThreadQueue(&world.mainThread());
    world.onAdsStep = [] { Runtime::instance().pump(); };
    world.holdFrame = [] { return Runtime::instance().holdsGame(); };
}

void unlinkFromWorld(eng::World& world) {
    world.onAdsStep = nullptr;
    world.holdFrame = nullptr;
    Runtime::instance().setMainThreadQueue(nullptr);
    Runtime::instance().setHost({});
}

} // namespace adsdk
