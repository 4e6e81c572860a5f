// How the SDK's creatives look: banners and rectangles at their positions, full-screen ads and
// landing pages over the whole canvas. Sizes are in dp (1 dp = min(canvas w, h) / 360).
#include "platform/ads/ads_runtime.h"
#include "platform/ads/banner_view.h"

#include <cmath>
#include <fmt/format.h>

namespace adsdk {

namespace {

// Draws the ads the runtime has up by adding rectangles and texts to the engine's render list.
// Runtime::appendDraws first gathers the visible banner views, then goes through the overlays, and
// asks the runtime for each ad's rectangles. Painter holds the list and the scale and offers the
// shared pieces: badge, artwork and close button. Order is what layers the picture, so a
// background must be added before what lies on it, and overlays come after banners to cover them.
// Positions passed to Painter are canvas pixels, while corner radii and text sizes are in dp.
struct Painter {
    eng::RenderList& list;
    float u; // canvas pixels per dp

    void rect(glm::vec2 min, glm::vec2 max, glm::vec4 color, float radiusDp = 0) {
        eng::UiDraw d;
        d.rect = eng::UiRect{min, max, color, "", radiusDp * u};
        list.ui.push_back(std::move(d));
    }
    void text(glm::vec2 min, glm::vec2 max, const std::string& s, float sizeDp, glm::vec4 color,
              eng::TextAlign align = eng::TextAlign::Center, bool bold = false) {
        eng::UiDraw d;
        d.isText = true;
        d.text = eng::UiText{min, max, s, sizeDp * u, color, align, bold};
        list.ui.push_back(std::move(d));
    }
    // The yellow "Test Ad" tag every test creative carries; with "NPA" when the request asked
    // for non-personalised ads.
    void badge(glm::vec2 at, bool npa) {
        // The box is widened from 58 to 92 dp to fit the longer label.
        const glm::vec2 size(npa ? 92 * u : 58 * u, 20 * u);
        rect(at, at + size, {1.0f, 0.78f, 0.16f, 1}, 4);
        text(at, at + size, npa ? "Test Ad \u00b7 NPA" : "Test Ad", 11, {0.18f, 0.14f, 0.02f, 1},
             eng::TextAlign::Center, true);
    }
    // A simple illustrated panel: sky gradient bands, a sun and two hills.
    void artwork(glm::vec2 min, glm::vec2 max, glm::vec4 top, glm::vec4 bottom) {
        // Dividing by bands - 1 makes the first band exactly `top` and the last exactly `bottom`.
        // On a panel 240 pixels high each band is 30 pixels, and the fourth is mixed at 3/7. Fewer
        // than two bands would divide by zero.
        const int bands = 8;
        const float h = (max.y - min.y) / bands;
        for (int i = 0; i < bands; ++i) {
            const float f = static_cast<float>(i) / (bands - 1);
            // The extra pixel makes each band reach under the next, so rounding leaves no gap
            // between them.
            rect({min.x, min.y + h * i}, {max.x, min.y + h * (i + 1) + 1}, glm::mix(top, bottom, f));
        }
        const float w = max.x - min.x, hh = max.y - min.y;
        const float r = std::min(w, hh) * 0.16f;
        const glm::vec2 sun(min.x + w * 0.74f, min.y + hh * 0.30f);
        // A square of side 2r with corner radius r is a circle. The radius is divided by u because
        // rect() multiplies it by u again; the hills below do the same.
        rect(sun - r, sun + r, {1.0f, 0.93f, 0.62f, 1}, r / u);
        // Two hills: rounded tops, flat where the panel ends.
        const float h1 = hh * 0.26f, h2 = hh * 0.18f;
        const glm::vec4 g1{0.22f, 0.62f, 0.42f, 1}, g2{0.16f, 0.52f, 0.36f, 1};
        // Each hill is two pieces: a rounded one, then a square-cornered one over its lower half
        // that fills in the bottom corners. The second hill starts at 45% of the width and the
        // first ends at 70%, so they overlap with the second in front.
        rect({min.x, max.y - h1}, {min.x + w * 0.7f, max.y}, g1, h1 / u);
        rect({min.x, max.y - h1 * 0.5f}, {min.x + w * 0.7f, max.y}, g1);
        rect({min.x + w * 0.45f, max.y - h2}, {max.x, max.y}, g2, h2 / u);
        rect({min.x + w * 0.45f, max.y - h2 * 0.5f}, {max.x, max.y}, g2);
    }
    // `dark` picks a dark button with a white cross, used on interstitial and rewarded ads;
    // otherwise it is light with a dark cross, for the white landing page. Whether to show the
    // button is up to the caller.
    void closeButton(std::pair<glm::vec2, glm::vec2> r, bool dark) {
        rect(r.first, r.second, dark ? glm::vec4(0.1f, 0.1f, 0.12f, 0.85f) : glm::vec4(0.9f, 0.9f, 0.92f, 1), 24);
        text(r.first, r.second, "\u00d7", 30, dark ? glm::vec4(1) : glm::vec4(0.2f, 0.2f, 0.24f, 1),
             eng::TextAlign::Center, true);
    }
};

const glm::vec4 kInk{0.13f, 0.14f, 0.17f, 1};
const glm::vec4 kMuted{0.42f, 0.44f, 0.5f, 1};
const glm::vec4 kBlue{0.1f, 0.45f, 0.91f, 1};

} // namespace

// Changes nothing in the runtime: the picture follows from its state and the clock at the time of
// the call. Drawing is appended, so whatever the list already holds stays beneath.
void Runtime::appendDraws(eng::RenderList& list) const {
    Painter p{list, dp()};
    const float u = p.u;
    // Banners and rectangles, older first so the newer is on top.
    std::vector<const BannerView*> banners;
    {
        // m_ads is walked under its mutex, which is held only while the pointers are gathered and
        // not while drawing. The views must therefore stay alive until this method has drawn them.
        std::lock_guard lock(m_adsMutex);
        for (const internal::AdBase* a : m_ads)
            if (a->format == AdFormat::Banner && static_cast<const BannerView*>(a)->visible())
                banners.push_back(static_cast<const BannerView*>(a));
    }
    for (const BannerView* b : banners) {
        const auto [min, max] = bannerRect(*b);
        const bool rectangle = b->size() == AdSize::MediumRectangle;
        // A grey rectangle one dp larger on each side, mostly covered by the white one after it,
        // leaves a thin border.
        p.rect(min - glm::vec2(u), max + glm::vec2(u), {0.78f, 0.8f, 0.84f, 1});
        p.rect(min, max, {1, 1, 1, 1});
        if (!rectangle) {
            // The row is laid out from both ends. On a banner of 320 by 50 dp the icon spans 8 to
            // 42, the text 50 to 236 and the button 244 to 312. Icon and button are centred
            // vertically, at 8 and 10 dp from the top. If the button's width changes, the 84 dp
            // kept free at the right of the text must change with it.
            const float h = max.y - min.y;
            const glm::vec2 icon(min.x + 8 * u, min.y + (h - 34 * u) * 0.5f);
            p.rect(icon, icon + glm::vec2(34 * u), kBlue, 8);
            p.text(icon, icon + glm::vec2(34 * u), "\u25b6", 16, {1, 1, 1, 1});
            p.badge({icon.x + 42 * u, min.y + 5 * u}, b->npa);
            p.text({icon.x + 42 * u, min.y + 24 * u}, {max.x - 84 * u, max.y - 3 * u},
                   fmt::format("Test Ad \u00b7 Banner {}x{}", b->size().Width, b->size().Height), 13, kInk,
                   eng::TextAlign::Left, true);
            const glm::vec2 cta(max.x - 76 * u, min.y + (h - 30 * u) * 0.5f);
            p.rect(cta, cta + glm::vec2(68 * u, 30 * u), kBlue, 15);
            p.text(cta, cta + glm::vec2(68 * u, 30 * u), "Open", 13, {1, 1, 1, 1}, eng::TextAlign::Center, true);
        } else {
            // The artwork has a fixed height of 150 dp and the texts hang from its lower edge,
            // while the button is placed from the bottom right corner. At 300 by 250 dp the texts
            // end at 208 and the button starts at 210, so there is little room for another line.
            const glm::vec2 artMax(max.x, min.y + 150 * u);
            p.artwork(min, artMax, {0.36f, 0.62f, 0.98f, 1}, {0.7f, 0.84f, 1.0f, 1});
            p.badge(min + glm::vec2(8 * u), b->npa);
            p.text({min.x + 12 * u, artMax.y + 8 * u}, {max.x - 12 * u, artMax.y + 36 * u}, "Test Ad: medium rectangle",
                   15, kInk, eng::TextAlign::Left, true);
            p.text({min.x + 12 * u, artMax.y + 36 * u}, {max.x - 12 * u, artMax.y + 58 * u},
                   "A test creative for this placement.", 12, kMuted, eng::TextAlign::Left);
            const glm::vec2 cta(max.x - 112 * u, max.y - 40 * u);
            p.rect(cta, cta + glm::vec2(100 * u, 30 * u), kBlue, 15);
            p.text(cta, cta + glm::vec2(100 * u, 30 * u), "Learn more", 13, {1, 1, 1, 1}, eng::TextAlign::Center, true);
        }
    }

    const glm::vec2 W = m_canvas;
    // Read once, so all overlays of this frame are drawn for the same moment.
    const double t = now();
    // Each overlay begins by filling the canvas with an opaque colour, so the last one in the list
    // is the one seen. A landing page hides the ad before it in the list this way.
    for (const Overlay& o : m_overlays) {
        switch (o.kind) {
        case OverlayKind::Interstitial:
        case OverlayKind::Rewarded: {
            const bool rewarded = o.kind == OverlayKind::Rewarded;
            p.rect({0, 0}, W, {0.06f, 0.07f, 0.1f, 1});
            const auto [cmin, cmax] = creativeRect(o);
            p.rect(cmin, cmax, {1, 1, 1, 1}, 14);
            // The artwork takes the top 55% of the card: 220 pixels of a card 400 high. The title
            // and the line below it are placed from this edge, the button from the bottom of the
            // card.
            const glm::vec2 artMax(cmax.x, cmin.y + (cmax.y - cmin.y) * 0.55f);
            p.artwork(cmin + glm::vec2(0, 0), artMax,
                      rewarded ? glm::vec4(0.98f, 0.55f, 0.3f, 1) : glm::vec4(0.36f, 0.62f, 0.98f, 1),
                      rewarded ? glm::vec4(1.0f, 0.83f, 0.55f, 1) : glm::vec4(0.72f, 0.86f, 1.0f, 1));
            p.badge(cmin + glm::vec2(12 * u), o.npa);
            const float ty = artMax.y + 18 * u;
            p.text({cmin.x + 20 * u, ty}, {cmax.x - 20 * u, ty + 34 * u},
                   rewarded ? "Test Ad: rewarded video" : "Test Ad: interstitial", 19, kInk, eng::TextAlign::Left,
                   true);
            p.text({cmin.x + 20 * u, ty + 36 * u}, {cmax.x - 20 * u, ty + 60 * u},
                   rewarded ? "Watch to the end to earn your reward." : "Full-screen test creative.", 14, kMuted,
                   eng::TextAlign::Left);
            // From 72 to 24 dp above the card's lower edge the button is 48 dp high, so the radius
            // of 24 rounds its ends fully.
            const glm::vec2 cta(cmin.x + 20 * u, cmax.y - 72 * u);
            p.rect(cta, {cmax.x - 20 * u, cmax.y - 24 * u}, kBlue, 24);
            p.text(cta, {cmax.x - 20 * u, cmax.y - 24 * u}, "Learn more", 17, {1, 1, 1, 1}, eng::TextAlign::Center,
                   true);
            if (rewarded) {
                // Clamped at zero because a frame may be drawn after the end time but before
                // countdownDone is set.
                const double left = std::max(0.0, o.countdownEnd - t);
                // The lower limit avoids a division by zero when the countdown length is 0.
                const double span = std::max(1e-6, o.countdownEnd - o.shownAt);
                // Shown at 100 s and ending at 105 s, at 102 s there are 3 of 5 seconds left, so
                // the bar is 0.4 full. Once countdownDone is set the bar is full whatever the
                // clock says.
                const float done = o.countdownDone ? 1.0f : static_cast<float>(1.0 - left / span);
                const auto [pill, pillMax] = headingRect(o);
                // The label changes with the flag, not with the clock. Seconds are rounded up, so
                // 2.1 left reads "3 s"; taking off 1e-9 first keeps a rounding error just above 3
                // from showing as 4.
                const std::string label = o.countdownDone
                                              ? "Reward granted"
                                              : fmt::format("Reward in {} s", static_cast<int>(std::ceil(left - 1e-9)));
                p.rect(pill, pillMax, {1, 1, 1, 0.16f}, 18);
                p.text(pill, pillMax, label, 15, {1, 1, 1, 1}, eng::TextAlign::Center, true);
                // Progress along the bottom of the artwork.
                p.rect({cmin.x, artMax.y - 4 * u}, {cmax.x, artMax.y}, {0, 0, 0, 0.15f});
                // The filled part lies over the pale track just drawn, with its width scaled by
                // `done`: at 0.4 on a card 300 pixels wide it covers 120.
                p.rect({cmin.x, artMax.y - 4 * u}, {cmin.x + (cmax.x - cmin.x) * done, artMax.y},
                       {1.0f, 0.78f, 0.16f, 1});
            }
            if (closeButtonShown(o)) p.closeButton(closeButtonRect(o), true);
            break;
        }
        case OverlayKind::AppOpen: {
            p.rect({0, 0}, W, {0.95f, 0.96f, 0.99f, 1});
            const auto [hmin, hmax] = headingRect(o);
            // The heading rectangle is shared: the title takes its first 50 dp and the subtitle
            // the rest, so it must be higher than that.
            p.text(hmin, {hmax.x, hmin.y + 50 * u}, "Test Ad: app open", 26, kInk, eng::TextAlign::Center, true);
            p.text({hmin.x, hmin.y + 50 * u}, hmax, "Shown while the game starts up.", 14, kMuted);
            const auto [amin, amax] = creativeRect(o);
            p.rect(amin - glm::vec2(u), amax + glm::vec2(u), {0.82f, 0.84f, 0.9f, 1}, 16);
            p.artwork(amin, amax, {0.45f, 0.4f, 0.95f, 1}, {0.78f, 0.74f, 1.0f, 1});
            p.badge(amin + glm::vec2(12 * u), o.npa);
            // This format has a wide labelled button in place of the round cross. The larger
            // rectangle behind it gives it an outline, needed because white barely stands out on
            // the pale background.
            if (closeButtonShown(o)) {
                const auto r = closeButtonRect(o);
                p.rect(r.first - glm::vec2(u), r.second + glm::vec2(u), {0.75f, 0.77f, 0.84f, 1}, 26);
                p.rect(r.first, r.second, {1, 1, 1, 1}, 26);
                p.text(r.first, r.second, "Continue to app \u203a", 17, kBlue, eng::TextAlign::Center, true);
            }
            break;
        }
        case OverlayKind::Landing: {
            p.rect({0, 0}, W, {1, 1, 1, 1});
            const auto [hmin, hmax] = headingRect(o);
            // The page texts below are placed from this edge, so they move along if the height of
            // the address bar changes.
            const float body = creativeRect(o).first.y; // the address bar ends there
            p.rect({0, 0}, {W.x, body}, {0.93f, 0.94f, 0.96f, 1});
            p.text(hmin, hmax, "advertiser.example", 16, kInk, eng::TextAlign::Left, true);
            p.text({0, body + 128 * u}, {W.x, body + 168 * u}, "Advertiser page (test)", 22, kInk,
                   eng::TextAlign::Center, true);
            p.text({0, body + 172 * u}, {W.x, body + 198 * u}, "This page stands in for the advertiser's site.", 13,
                   kMuted);
            p.text({0, body + 198 * u}, {W.x, body + 224 * u}, "Close it to return to the game.", 13, kMuted);
            // Drawn without asking closeButtonShown, unlike the ads above: a landing page shows
            // its close button from the first frame.
            p.closeButton(closeButtonRect(o), false);
            break;
        }
        }
    }
}

} // namespace adsdk
