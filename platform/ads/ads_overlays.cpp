// Full-screen shows, overlays and their input, landing pages, banner clicks and rectangles.
#include "platform/ads/ads_runtime.h"
#include "platform/ads/banner_view.h"
#include "platform/ads/native_ad.h"
#include "platform/ui.h"

#include <algorithm>
#include <cmath>

namespace adsdk {

using internal::AdBase;
using internal::AdState;

// Runs what covers the screen and what a press does to it. m_overlays works as a stack whose last
// entry takes presses and the escape key. Shows, closes and clicks are queued with schedule(); the
// job changes the state and returns the function that raises the ad's events. Because the
// situation can change between the call and the job, jobs check it again and find overlays by id.
// The rectangle functions turn canvas size and safe insets into the areas that presses are tested
// against.
void Runtime::showFullScreen(const std::shared_ptr<AdBase>& ad) {
    if (ad->destroyed()) return;
    const double t = now();
    if (ad->loaded.load()) {
        // Used up at the call, not when the job runs, so a second show in between lands in the
        // already-shown branch. A show that then fails does not give the ad back.
        ad->loaded = false;
        ad->state = AdState::Spent;
        schedule(t, ad->id, [this, ad]() -> std::function<void()> {
            if (ad->destroyed()) return {};
            std::optional<int> code;
            // Asked inside the job: of two ads shown in quick succession, the first puts up its
            // overlay and the second finds it and fails. The network is asked for a failure only
            // when the screen is free.
            if (!m_overlays.empty())
                code = error_code::ShowNotForeground;
            else
                code = m_network->takeShowFailure(ad->format, ad->unit);
            if (code) {
                const AdError err(*code, showErrorMessage(*code));
                return [ad, err] { ad->raiseFailedToShow(err); };
            }
            const AdParams prm = params(*ad);
            Overlay o;
            o.id = ++m_nextOverlay;
            o.kind = ad->format == AdFormat::Rewarded  ? OverlayKind::Rewarded
                     : ad->format == AdFormat::AppOpen ? OverlayKind::AppOpen
                                                       : OverlayKind::Interstitial;
            o.ad = ad;
            o.shownAt = now();
            o.npa = ad->npa;
            if (o.kind == OverlayKind::Rewarded) {
                // Countdown end and closeAt are the same moment here: shown at 10 with a countdown
                // of 5, both are 15.
                o.countdownEnd = o.shownAt + prm.countdownSeconds;
                o.closeAt = o.countdownEnd;
                o.reward = prm.reward;
                o.rewardAfterClose = prm.rewardTiming == RewardTiming::AfterClose;
                // The job carries the id, not a pointer, because the overlay may be closed before
                // the countdown ends; countdownEnded then does nothing.
                const std::uint64_t oid = o.id;
                schedule(o.countdownEnd, ad->id, [this, oid] { return countdownEnded(oid); });
            } else {
                o.closeAt = o.shownAt + prm.closeDelaySeconds;
            }
            // Zero or less turns this off. If the overlay was closed earlier, closeNow no longer
            // finds the id. If this fires before a rewarded countdown is done, the overlay is gone
            // and no reward follows.
            if (prm.autoCloseSeconds > 0) {
                const std::uint64_t oid = o.id;
                schedule(o.shownAt + prm.autoCloseSeconds, ad->id, [this, oid] { return closeNow(oid); });
            }
            m_overlays.push_back(o);
            ad->state = AdState::Showing;
            ad->onScreen = true;
            // Recorded after the failure checks, so a refused show does not count as an
            // impression.
            m_network->recordImpression(ad->format, ad->unit, o.shownAt);
            const AdValue paid = prm.paid;
            // The events are raised in this order, after the overlay and the Showing state are in
            // place, so a handler sees the ad as shown.
            return [ad, paid] {
                ad->raiseOpening();
                ad->raiseImpression();
                ad->raisePaid(paid);
            };
        });
        return;
    }
    // Reached only when the ad was not loaded. A used ad gets a failure event, while one that was
    // never ready gets at most a log line and no event.
    if (ad->state == AdState::Spent || ad->state == AdState::Showing) {
        schedule(t, ad->id, [ad]() -> std::function<void()> {
            if (!alive(*ad)) return {};
            const AdError err(error_code::ShowAlreadyShown, showErrorMessage(error_code::ShowAlreadyShown));
            return [ad, err] { ad->raiseFailedToShow(err); };
        });
        return;
    }
    if (ad->format == AdFormat::Interstitial)
        log("Ads: Tried to show interstitial ad before it was ready.");
    else if (ad->format == AdFormat::Rewarded)
        log("Ads: Tried to show rewarded ad before it was ready.");
}

// The pointer leads into m_overlays and must not be kept across a change to it. Null means that
// the overlay is already gone.
Overlay* Runtime::findOverlay(std::uint64_t id) {
    for (auto& o : m_overlays)
        if (o.id == id) return &o;
    return nullptr;
}

// Sets the flag that releases the close button and pays the reward at once, unless the ad pays
// after closing; then closeNow does it.
std::function<void()> Runtime::countdownEnded(std::uint64_t oid) {
    Overlay* o = findOverlay(oid);
    if (!o || o->countdownDone) return {};
    o->countdownDone = true;
    if (o->rewardAfterClose) return {};
    auto ad = o->ad;
    const Reward r = o->reward;
    return [ad, r] { ad->raiseReward(r); };
}

std::function<void()> Runtime::closeNow(std::uint64_t oid) {
    auto it = std::find_if(m_overlays.begin(), m_overlays.end(), [oid](const Overlay& o) { return o.id == oid; });
    if (it == m_overlays.end()) return {};
    // Copied first, because erasing destroys the entry and the rest of the function still needs
    // its fields.
    const Overlay o = *it;
    m_overlays.erase(it);
    if (o.kind == OverlayKind::Landing) {
        // Only a landing page opened from a banner raises Closed here. One opened over a
        // full-screen ad closes silently and leaves that ad's overlay in place.
        if (o.raisesOnClose && o.ad && !o.ad->destroyed()) {
            auto ad = o.ad;
            return [ad] { ad->raiseClosed(); };
        }
        return {};
    }
    auto ad = o.ad;
    // A null ad is passed only for landing pages opened from native views, which have returned
    // above, so the pointer is used without a check.
    ad->onScreen = false;
    if (!ad->destroyed()) ad->state = AdState::Spent;
    // Pays only if the countdown had finished. In this mode Closed comes before the reward; in the
    // other mode the reward has been raised during the show.
    const bool rewardNow = o.kind == OverlayKind::Rewarded && o.rewardAfterClose && o.countdownDone;
    const Reward r = o.reward;
    return [ad, rewardNow, r] {
        ad->raiseClosed();
        if (rewardNow) ad->raiseReward(r);
    };
}

void Runtime::requestClose(std::uint64_t oid) {
    Overlay* o = findOverlay(oid);
    if (!o || o->closing) return;
    // Set before the job runs, so a double press queues a single close; handlePress swallows
    // presses while it is set.
    o->closing = true;
    schedule(now(), o->ad ? o->ad->id : 0, [this, oid] { return closeNow(oid); });
}

// The ad may be null, as for a native view. raisesOnClose decides whether closeNow raises Closed
// on it.
void Runtime::openLanding(const std::shared_ptr<AdBase>& ad, bool raisesOnClose) {
    Overlay o;
    o.id = ++m_nextOverlay;
    o.kind = OverlayKind::Landing;
    o.ad = ad;
    o.raisesOnClose = raisesOnClose;
    o.shownAt = now();
    o.closeAt = o.shownAt;
    m_overlays.push_back(std::move(o));
}

void Runtime::scheduleRefresh(const std::shared_ptr<AdBase>& banner, const AdRequest& request, double seconds) {
    // A waiting refresh must not keep the banner alive, unlike the jobs here that hold a shared
    // pointer. If the banner is gone or destroyed by then, nothing is loaded.
    std::weak_ptr<AdBase> weak = banner;
    schedule(now() + seconds, banner->id, [this, weak, request]() -> std::function<void()> {
        auto b = weak.lock();
        if (b && !b->destroyed()) load(b, request);
        return {};
    });
}

// Opening is raised once the landing page is on the stack; its counterpart, Closed, comes from
// closeNow.
void Runtime::clickBanner(const std::shared_ptr<AdBase>& banner) {
    schedule(now(), banner->id, [this, banner]() -> std::function<void()> {
        if (banner->destroyed()) return {};
        if (!m_overlays.empty()) return {}; // something full-screen came up first and takes the press
        openLanding(banner, true);
        return [banner] { banner->raiseOpening(); };
    });
}

// Worked out anew at each call, so the hold ends as soon as the last overlay is removed, without
// any flag to reset.
bool Runtime::holdsGame() const {
    return m_pauseOption && m_network->model().pauseGameDuringFullscreen && !m_overlays.empty();
}

std::pair<glm::vec2, glm::vec2> Runtime::bannerRect(const AdBase& ad) const {
    // The cast is unchecked: callers must pass only ads whose format is Banner.
    const auto& b = static_cast<const BannerView&>(ad);
    return placeView(m_canvas, m_safeInsets, b.size(), b.position());
}

// On a 1080 x 1920 canvas u is 3, so a 320 x 50 banner measures 960 x 150. With insets of 90 and
// 60, Bottom puts its corner at x = (1080 - 960) / 2 = 60 and y = 1920 - 60 - 150 = 1710, and it
// ends at 1860.
std::pair<glm::vec2, glm::vec2> Runtime::placeView(glm::vec2 canvas, glm::vec2 safeInsets, AdSize adSize,
                                                   AdPosition position) {
    const float u = std::min(canvas.x, canvas.y) / 360.0f; // dp()
    const glm::vec2 size(static_cast<float>(adSize.Width) * u, static_cast<float>(adSize.Height) * u);
    // A phone's SDK keeps a banner inside the safe area: under the notch, above the home bar. Insets
    // that leave less room than the view pin it below the notch rather than off the canvas.
    const float top = safeInsets.x;
    const float bottom = std::max(top, canvas.y - safeInsets.y - size.y);
    const float cx = (canvas.x - size.x) * 0.5f;
    glm::vec2 p(0.0f);
    switch (position) {
    case AdPosition::Top:
        p = {cx, top};
        break;
    case AdPosition::Bottom:
        p = {cx, bottom};
        break;
    case AdPosition::TopLeft:
        p = {0, top};
        break;
    case AdPosition::TopRight:
        p = {canvas.x - size.x, top};
        break;
    case AdPosition::BottomLeft:
        p = {0, bottom};
        break;
    case AdPosition::BottomRight:
        p = {canvas.x - size.x, bottom};
        break;
    case AdPosition::Center:
        // Halfway between the top and bottom positions, so it is centred in the safe area rather
        // than on the canvas: (90 + 1710) / 2 = 900 in the example above.
        p = {cx, (top + bottom) * 0.5f};
        break;
    }
    return {p, p + size};
}

std::pair<glm::vec2, glm::vec2> Runtime::closeButtonRect(const Overlay& o) const {
    // Inside the safe area, as a phone's SDK keeps them: a close button under the notch could not
    // be pressed, and a press beside it would open the advertiser's page.
    const float u = dp();
    if (o.kind == OverlayKind::AppOpen) {
        const glm::vec2 size(260 * u, 52 * u);
        // The y value is the button's upper edge. The button is 52 dp high and starts 110 dp above
        // the bottom inset, which leaves 58 dp below it.
        const glm::vec2 min((m_canvas.x - size.x) * 0.5f, m_canvas.y - m_safeInsets.y - 110 * u);
        return {min, min + size};
    }
    // A square of 48 dp placed 60 dp from the right edge, which leaves a margin of 12 dp. With u =
    // 3, a canvas 1080 wide and a top inset of 90, it runs from (900, 126) to (1044, 270).
    const glm::vec2 min(m_canvas.x - 60 * u, m_safeInsets.x + 12 * u);
    return {min, min + glm::vec2(48 * u)};
}

std::pair<glm::vec2, glm::vec2> Runtime::creativeRect(const Overlay& o) const {
    // Everything an overlay shows keeps inside the safe area, as its close button does: a card
    // drawn from the top edge would reach under a notch-lowered close button.
    const float u = dp();
    const float top = m_safeInsets.x, bottom = m_canvas.y - m_safeInsets.y;
    switch (o.kind) {
    case OverlayKind::AppOpen:
        return {{36 * u, top + 170 * u}, {m_canvas.x - 36 * u, bottom - 150 * u}};
    case OverlayKind::Landing:
        // Starts 72 dp below the top inset, clear of the close button that ends at 60 dp, and
        // fills the canvas down to its lower edge.
        return {{0, top + 72 * u}, {m_canvas.x, m_canvas.y}};
    default:
        return {{20 * u, top + 84 * u}, {m_canvas.x - 20 * u, bottom - 60 * u}};
    }
}

std::pair<glm::vec2, glm::vec2> Runtime::headingRect(const Overlay& o) const {
    const float u = dp();
    const float top = m_safeInsets.x;
    switch (o.kind) {
    case OverlayKind::AppOpen:
        return {{0, top + 70 * u}, {m_canvas.x, top + 146 * u}};
    case OverlayKind::Landing:
        // Stops 80 dp from the right edge, 20 dp before the close button begins.
        return {{20 * u, top + 12 * u}, {m_canvas.x - 80 * u, top + 60 * u}};
    case OverlayKind::Rewarded:
        return {{20 * u, top + 24 * u}, {196 * u, top + 60 * u}};
    default:
        // Corners that coincide give an empty rectangle: an interstitial has no heading area.
        return {{20 * u, top + 24 * u}, {20 * u, top + 24 * u}};
    }
}

bool Runtime::closeButtonShown(const Overlay& o) const {
    switch (o.kind) {
    case OverlayKind::Landing:
        return true;
    case OverlayKind::Rewarded:
        // Goes by the flag and not by the clock, so the button appears only once countdownEnded
        // has run and the reward has been dealt with.
        return o.countdownDone;
    default:
        return now() >= o.closeAt;
    }
}

// Tries overlays first, then banners, then native views, and returns true when the press is taken.
// Edges count as inside.
bool Runtime::handlePress(glm::vec2 pos) {
    auto inside = [pos](const std::pair<glm::vec2, glm::vec2>& r) {
        return pos.x >= r.first.x && pos.x <= r.second.x && pos.y >= r.first.y && pos.y <= r.second.y;
    };
    if (!m_overlays.empty()) {
        const Overlay& top = m_overlays.back();
        // The press is still taken, so it neither opens a page nor reaches what lies beneath while
        // the close is pending.
        if (top.closing) return true;
        if (closeButtonShown(top) && inside(closeButtonRect(top))) {
            requestClose(top.id);
        } else if (top.kind != OverlayKind::Landing) {
            auto ad = top.ad;
            // A press anywhere but on a visible close button opens the advertiser's page. The job
            // looks at the stack again, so two presses queued together open only one page.
            schedule(now(), 0, [this, ad]() -> std::function<void()> {
                if (!m_overlays.empty() && m_overlays.back().kind == OverlayKind::Landing) return {};
                openLanding(ad, false);
                return {};
            });
        }
        return true;
    }
    // Shared pointers are gathered under the lock and tested after its release, so clickBanner
    // runs without it. An ad whose last owner has already let go fails to lock and is left out.
    std::vector<std::shared_ptr<AdBase>> banners;
    {
        std::lock_guard lock(m_adsMutex);
        for (auto it = m_ads.rbegin(); it != m_ads.rend(); ++it)
            if ((*it)->format == AdFormat::Banner && static_cast<BannerView*>(*it)->visible())
                if (auto sp = (*it)->weak_from_this().lock()) banners.push_back(std::move(sp));
    }
    for (const auto& b : banners)
        if (inside(bannerRect(*b))) {
            clickBanner(b);
            return true;
        }
    // From the back of the list, so the entry added last wins where views overlap. Expired ads are
    // skipped, as are views that are gone, inactive or without a RectTransform.
    for (auto it = m_natives.rbegin(); it != m_natives.rend(); ++it) {
        auto n = it->lock();
        if (!n) continue;
        for (const auto& v : n->registeredViews()) {
            eng::GameObject* o = v.get();
            if (!o || !o->activeInHierarchy()) continue;
            const auto* rt = o->getComponent<eng::RectTransform>();
            if (!rt) continue;
            const eng::CanvasRect r = rt->rect();
            if (!r.contains(pos)) continue;
            // A native click opens a page without an ad, so no events follow, and only if nothing
            // has come up full-screen since the press.
            schedule(now(), 0, [this]() -> std::function<void()> {
                if (m_overlays.empty()) openLanding(nullptr, false);
                return {};
            });
            return true;
        }
    }
    return false;
}

bool Runtime::pointerDown(glm::vec2 pos) {
    if (handlePress(pos)) {
        // Remembered until the release, so a gesture that began on an ad stays with it even if its
        // overlay closes meanwhile.
        m_pointerCaptured = true;
        return true;
    }
    return false;
}

bool Runtime::pointerMove(glm::vec2) { return m_pointerCaptured || !m_overlays.empty(); }

bool Runtime::pointerUp(glm::vec2) {
    // Read before the flag is cleared. If a press closes the last overlay before the finger lifts,
    // the stack is empty but the flag still keeps this release from the game.
    const bool taken = m_pointerCaptured || !m_overlays.empty();
    m_pointerCaptured = false;
    return taken;
}

// False with nothing open leaves the key to the caller. Otherwise only the uppermost overlay is
// asked to close, and pressing again before it has gone queues nothing more.
bool Runtime::escape() {
    if (m_overlays.empty()) return false;
    requestClose(m_overlays.back().id);
    return true;
}

} // namespace adsdk
