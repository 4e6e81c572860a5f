// The SDK's state: the singleton, its set-up and reset, the host's clocks and log, initialisation
// and the registry of live ads. The other jobs of the runtime have units of their own:
// ads_timeline (timeline, pump, executor), ads_loads (loads, held loads, throttle, with the
// request log of request_log), ads_overlays (shows, overlays, input), ads_script_commands,
// ads_dump and ads_native_textures.
#include "platform/ads/ads_runtime.h"

#include "platform/ads/native_ad.h"
#include "platform/ads/simulated_network.h"
#include "platform/log.h"

#include <algorithm>
#include <cassert>
#include <cctype>

namespace adsdk {

using internal::AdBase;
using internal::AdState;

namespace {

// Zero point of the default clock: now() without a host clock counts seconds from here, not from
// the steady clock's arbitrary epoch.
const auto g_start = std::chrono::steady_clock::now();

} // namespace

const char* internal::stateName(AdState s) {
    switch (s) {
    case AdState::Created:
        return "created";
    case AdState::Loading:
        return "loading";
    case AdState::Loaded:
        return "loaded";
    case AdState::Failed:
        return "failed";
    case AdState::Showing:
        return "showing";
    case AdState::Spent:
        return "spent";
    case AdState::Destroyed:
        return "destroyed";
    }
    return "?";
}

bool validAdUnitId(const std::string& id) {
    static const std::string prefix = "ca-app-pub-";
    // The exact length is 11 + 16 + 1 + 10 = 38. Checking it first keeps every index below in
    // range: digits at 11 to 26, the slash at 27, digits at 28 to 37.
    if (id.size() != prefix.size() + 16 + 1 + 10 || id.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = 0; i < 16; ++i)
        if (!std::isdigit(static_cast<unsigned char>(id[prefix.size() + i]))) return false;
    if (id[prefix.size() + 16] != '/') return false;
    for (std::size_t i = prefix.size() + 17; i < id.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(id[i]))) return false;
    return true;
}

Runtime& Runtime::instance() {
    static Runtime runtime;
    return runtime;
}

Runtime::Runtime() : m_network(std::make_unique<SimulatedNetwork>(NetworkModel{})) {
    m_textureDir = std::filesystem::temp_directory_path() / "chainrunner-ads";
}

// Members are destroyed in reverse order of declaration, so without these calls m_ads and its
// mutex would be gone before m_held, m_ownQueue and m_timeline released their ads.
Runtime::~Runtime() {
    // Ads held by pending happenings and overlays unregister themselves as they go; let them go
    // while the registry still exists.
    m_timeline.clear();
    m_held.clear();
    m_overlays.clear();
    m_ownQueue.drain([](const std::function<void()>&) {});
}

void Runtime::setHost(Host host) { m_host = std::move(host); }

void Runtime::setNetwork(std::unique_ptr<Network> network) { m_network = std::move(network); }

// The host, canvas size, texture folder, written textures and id counters keep their values, so
// ids are not reused after a reset.
void Runtime::reset() {
    m_network = std::make_unique<SimulatedNetwork>(NetworkModel{});
    m_rng.seed(1);
    m_timeline.clear();
    // Actions already posted to a linked world queue are not drained here. They carry the older
    // generation, and post()'s wrapper drops them when they run.
    ++m_generation;
    // The link to the world's queue ends here; setMainThreadQueue() has to be called again to
    // restore it.
    m_queue = &m_ownQueue;
    m_ownQueue.drain([](const std::function<void()>&) {});
    m_initCalls = m_initCompletions = 0;
    m_initCompleted = false;
    m_held.clear();
    m_config = RequestConfiguration{};
    m_pauseOption = false;
    m_safeInsets = glm::vec2(0.0f);
    m_partnerConsent.reset();
    m_testHintWritten = false;
    {
        // The lock covers only this clear. Releasing the overlays below can destroy an ad, whose
        // unregistering takes the same non-recursive mutex.
        std::lock_guard lock(m_adsMutex);
        m_ads.clear();
    }
    m_natives.clear();
    m_overlays.clear();
    m_pointerCaptured = false;
    m_throttle.clear();
    m_requests.clear();
}

double Runtime::now() const {
    if (m_host.realNow) return m_host.realNow();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
}

std::chrono::system_clock::time_point Runtime::utcNow() const {
    return m_host.utcNow ? m_host.utcNow() : std::chrono::system_clock::now();
}

void Runtime::log(const std::string& line) const {
    if (m_host.log)
        m_host.log(line);
    else
        eng::log().write(line);
}

// Each call takes a snapshot of the adapters now and completes later, inside pump(). The scheduled
// step changes state on the main thread and returns the user's callback for pump() to raise.
void Runtime::initialize(std::function<void(InitializationStatus)> onComplete) {
    ++m_initCalls;
    const NetworkModel& m = m_network->model();
    std::vector<std::pair<std::string, AdapterStatus>> map;
    for (const auto& a : m.adapters)
        map.emplace_back(a.name, AdapterStatus{static_cast<AdapterState>(a.state), a.description, a.latencyMs});
    InitializationStatus status(std::move(map));
    // Milliseconds to seconds: a latency of 250 asked for at 2.0 is due at 2.25.
    const double due = now() + m.initLatencyMs / 1000.0;
    schedule(due, 0, [this, onComplete = std::move(onComplete), status, due]() -> std::function<void()> {
        ++m_initCompletions;
        // Only the first completion releases the held loads; later calls still complete and report
        // their status.
        if (!m_initCompleted) {
            m_initCompleted = true;
            // The list is moved out before the loop, so a change to m_held during startLoad()
            // cannot invalidate the iteration. The loads start from due, not from the pump's time,
            // so a late frame does not shift their results.
            auto held = std::move(m_held);
            m_held.clear();
            for (auto& h : held)
                startLoad(std::move(h), due);
        }
        if (!onComplete) return {};
        return [onComplete, status] { onComplete(status); };
    });
}

void Runtime::registerAd(AdBase* ad) {
    std::lock_guard lock(m_adsMutex);
    m_ads.push_back(ad);
}

void Runtime::unregisterAd(AdBase* ad) {
    std::lock_guard lock(m_adsMutex);
    // Keeps creation order, which scriptClick() relies on. An ad that outlived a reset() is no
    // longer listed, and removing it then does nothing.
    m_ads.erase(std::remove(m_ads.begin(), m_ads.end(), ad), m_ads.end());
}

void Runtime::registerNative(const std::shared_ptr<NativeAd>& ad) {
    // Dropping expired entries at each registration keeps the list from growing with dead ads; the
    // weak pointers keep none alive.
    std::erase_if(m_natives, [](const std::weak_ptr<NativeAd>& w) { return w.expired(); });
    m_natives.push_back(ad);
}

} // namespace adsdk
