// Loads: the request log entry, held loads until initialisation, the throttle, the network's decision and the scheduled
// result.
#include "platform/ads/ads_runtime.h"
#include "platform/ads/banner_view.h"
#include "platform/ads/simulated_network.h"

#include <algorithm>

namespace adsdk {

using internal::AdBase;
using internal::AdState;

// Carries a load from the call to its result. load() files a log record, then either holds the
// request until initialisation is complete or hands it to startLoad(), which chooses between the
// throttle, a bad unit id and the network's decision. Those choices end in scheduleResult(), whose
// job settles the record and returns the function that raises the event, or an empty one if there
// is nothing to raise. Between these stages the record is found again by its index in m_requests.
void Runtime::load(const std::shared_ptr<AdBase>& ad, const AdRequest& request, bool reuse) {
    PendingLoad p;
    p.ad = ad;
    // Drawn before any branch, so a held, throttled or refused load uses up three numbers as well
    // and later loads see the same sequence either way. The braces fix the order of the draws from
    // left to right.
    p.draws = LoadDraws{m_rng(), m_rng(), m_rng()};
    internal::RequestRecord r;
    r.time = now();
    r.format = ad->format;
    r.unit = ad->unit;
    r.extras = request.Extras();
    r.tag = m_config.GetTagForChildDirectedTreatment();
    r.testIds = m_config.GetTestDeviceIds();
    const std::string& device = m_network->model().deviceId;
    r.testDevice = std::find(r.testIds.begin(), r.testIds.end(), device) != r.testIds.end();
    r.partnerConsent = m_partnerConsent;
    r.ad = ad->id;
    // The flag limits the hint to the first load from a device that is not in the test list.
    if (!r.testDevice && !m_testHintWritten) {
        m_testHintWritten = true;
        log("Ads: To get test ads on this device, add \"" + device +
            "\" to the test device ids of the request configuration.");
    }
    // The record is moved into the log here; later changes must go through the index, not through
    // r.
    p.logIndex = m_requests.add(std::move(r));
    if (reuse) {
        // One object, one ad: this call fails on its own and leaves the object as it was.
        m_requests.at(p.logIndex).outcome = "failed:1";
        const double t = now();
        // The job owns a reference to the ad, so the object still exists when alive() is asked,
        // even if the game has let go of it.
        schedule(t, ad->id, [ad]() -> std::function<void()> {
            if (!alive(*ad)) return {};
            const LoadAdError err(error_code::InvalidRequest, loadErrorMessage(error_code::InvalidRequest));
            return [ad, err] { ad->raiseFailedToLoad(err); };
        });
        return;
    }
    // Only the exact value "1" counts, and each accepted load sets the flag anew, so a later
    // request without the extra clears it.
    auto it = request.Extras().find("npa");
    ad->npa = it != request.Extras().end() && it->second == "1";
    // Marks the newest load. If one banner load gets 7 and the next gets 8, the first result finds
    // 8 on the ad and ends as "replaced".
    ad->loadToken = p.token = ++m_nextId;
    // A banner that already has an ad keeps its state while a newer load is under way; other
    // formats enter Loading only from Created or Failed.
    if (ad->state == AdState::Created || ad->state == AdState::Failed || ad->format == AdFormat::Banner)
        if (ad->format != AdFormat::Banner || !static_cast<BannerView&>(*ad).hasAd()) ad->state = AdState::Loading;
    if (!m_initCompleted) {
        m_requests.at(p.logIndex).outcome = "held";
        m_held.push_back(std::move(p));
        return;
    }
    startLoad(std::move(p), now());
}

// The checks run in order: throttle, unit id, network. A refused load therefore never reaches
// decideLoad, and t0 is the moment from which the latency counts.
void Runtime::startLoad(PendingLoad p, double t0) {
    internal::RequestRecord& r = m_requests.at(p.logIndex);
    r.outcome = "pending";
    // The request goes out now: a load held until initialisation completes carries the partner
    // consent set meanwhile (the facade sets it in the call that initialises).
    r.partnerConsent = m_partnerConsent;
    Throttle& th = m_throttle[p.ad->unit];
    // The wait is over once t0 equals until. The refusal passes true for throttled, so it adds no
    // failure and does not lengthen the wait.
    if (th.until > t0) {
        scheduleResult(p, t0, false,
                       LoadAdError(error_code::InvalidRequest,
                                   "Too many recently failed requests for ad unit ID: " + p.ad->unit +
                                       ". You must wait a few seconds before making another ad request."),
                       true);
        return;
    }
    // Passed on as an ordinary failure, so repeated loads with a malformed id count towards the
    // throttle.
    if (!validAdUnitId(p.ad->unit)) {
        scheduleResult(p, t0, false,
                       LoadAdError(error_code::InvalidRequest, "Error building request URL: Cannot determine request "
                                                               "type. Is your ad unit id correct?"),
                       false);
        return;
    }
    LoadDecision d = m_network->decideLoad(p.ad->format, p.ad->unit, p.draws);
    // A capped load keeps the latency already decided and counts as a failure for the throttle,
    // like any other missing fill.
    if (d.filled && m_network->capped(p.ad->format, p.ad->unit, t0)) {
        // Over the unit's frequency cap: the network has nothing to show yet.
        d.filled = false;
        d.failureCode = error_code::NoFill;
        r.capped = true;
    }
    // The latency is in milliseconds and the clock in seconds: 850 ms after 12.0 is due at 12.85.
    const double due = t0 + d.latencyMs / 1000.0;
    if (d.filled)
        scheduleResult(p, due, true, {}, false);
    else
        scheduleResult(p, due, false, LoadAdError(d.failureCode, loadErrorMessage(d.failureCode)), false);
}

void Runtime::scheduleResult(const PendingLoad& p, double due, bool ok, LoadAdError error, bool throttled) {
    schedule(due, p.ad->id, [this, p, due, ok, error, throttled]() -> std::function<void()> {
        const std::shared_ptr<AdBase>& ad = p.ad;
        // A cancelled or replaced load returns before the throttle is touched, so it counts
        // neither as success nor as failure.
        internal::RequestRecord& r = m_requests.at(p.logIndex);
        // A destroyed object's load is cancelled; a banner's newer load replaces the older one.
        if (!alive(*ad) || (ad->format == AdFormat::Banner && ad->loadToken != p.token)) {
            r.outcome = ad->destroyed() ? "cancelled" : "replaced";
            return {};
        }
        if (throttled) {
            r.outcome = "throttled";
            log("Ads: " + error.GetMessage());
        } else {
            Throttle& th = m_throttle[ad->unit];
            if (ok) {
                th = Throttle{};
                r.outcome = "loaded";
            } else {
                // Only a successful load resets the count, not the end of a wait. With a limit of
                // 3 and a wait of 30 s, a third failure due at 20 blocks the unit until 50, and
                // one more failure due at 60 blocks it until 90.
                ++th.failures;
                if (th.failures >= m_network->model().throttleFailures)
                    th.until = due + m_network->model().throttleSeconds;
                r.outcome = "failed:" + std::to_string(error.GetCode());
            }
        }
        // Wall-clock time, set before loadResult; the dump measures an app open ad's age from it.
        if (ok) ad->loadedAtUtc = utcNow();
        return ad->loadResult(ok, error);
    });
}

} // namespace adsdk
