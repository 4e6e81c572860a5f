/*
 * Turns the words of a script line into calls on the simulated ads runtime or a jump of the
 * virtual clock, and reports the ads state as JSON. runAdsCommand checks a line's shape, numbers
 * and unit id before it calls the runtime, so a malformed line leaves the simulation as it was.
 * The helpers above it do that checking, with the known ids taken from MedaitionSetting.
 * dumpAdsState gathers the runtime's state, the facade's wrapper and the native panels.
 */
#include "app/ads_commands.h"

#include "ads/admob.h"
#include "ads/ads_plugin_script.h"
#include "ads/medaition_setting.h"
#include "ads/native_ads_script.h"
#include "app/game_app.h"
#include "platform/ads/ads_runtime.h"
#include "platform/world.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace chainrunner {

// Adds up number and unit pairs: "3h59m" gives 3 * 3600 + 59 * 60 = 14340. Units may come in any
// order and repeat, so "1m1m" is 120. No sign is accepted, which keeps -1 free to mean malformed,
// while "0s" is a valid 0.
double parseDuration(const std::string& text) {
    if (text.empty()) return -1;
    double total = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'))
            ++i;
        // Either no number stands before the unit, as in "h", or the text ends without one, as in
        // "90".
        if (i == start || i == text.size()) return -1;
        char* end = nullptr;
        const std::string num = text.substr(start, i - start);
        const double v = std::strtod(num.c_str(), &end);
        // The scan above lets any mix of digits and dots through; strtod stops early on "1.2.3"
        // and converts nothing for a lone dot, so both are refused here.
        if (end != num.c_str() + num.size()) return -1;
        switch (text[i]) {
        case 'd':
            total += v * 86400;
            break;
        case 'h':
            total += v * 3600;
            break;
        case 'm':
            total += v * 60;
            break;
        case 's':
            total += v;
            break;
        default:
            return -1;
        }
        ++i;
    }
    return std::isfinite(total) ? total : -1; // hundreds of digits read as infinity
}

namespace {

// Accepts 0 to 1000000 and writes v only on success, so a caller's default survives a failure. The
// empty test is needed because strtol on an empty string also leaves end at the string's end. A
// number too large for long is clamped by strtol and then fails the upper bound.
bool parseInt(const std::string& s, int& v) {
    char* end = nullptr;
    const long x = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || end != s.c_str() + s.size() || x < 0 || x > 1000000) return false;
    v = static_cast<int>(x);
    return true;
}

bool isLoadCode(int c) { return c == 0 || c == 1 || c == 2 || c == 3 || c == 8 || c == 9; }

// Every ad unit id the game asks the network for, once each, in the catalogue's order.
const std::vector<std::string>& knownUnits() {
    // Built on the first call, by which time the catalogue's own constants exist, and kept
    // afterwards. The repeated rewarded id collapses to one, so the list has 3 + 3 + 3 + 1 + 1 + 1
    // = 12 entries.
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> all;
        auto add = [&](const std::string& id) {
            if (std::find(all.begin(), all.end(), id) == all.end()) all.push_back(id);
        };
        for (const auto* list : {&MedaitionSetting::admobAppOpenAdId, &MedaitionSetting::admobBannerAdId,
                                 &MedaitionSetting::admobIntertetitalAdId, &MedaitionSetting::admobRewardedAdId})
            for (const std::string& id : *list)
                add(id);
        add(MedaitionSetting::admobRectangleAdId);
        add(MedaitionSetting::admobNativeAdId);
        return all;
    }();
    return ids;
}

// An id no ad of the game uses would make the line pass and change nothing (a typo's silence).
bool knownUnit(const std::string& id, std::string* why) {
    // Writes *why only when the id is unknown, and without a null check, so callers pass a real
    // string.
    const auto& ids = knownUnits();
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return true;
    std::string list;
    for (const std::string& k : ids)
        list += (list.empty() ? "" : ", ") + k;
    *why = "unknown ad unit id '" + id + "' (the game's ids: " + list + ")";
    return false;
}

} // namespace

// Needs at least one word, since w[0] is read straight away; any first word other than "clock" is
// handled as an ads command. A null error is allowed.
bool runAdsCommand(GameApp& app, const std::vector<std::string>& w, nlohmann::json& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (w[0] == "clock") {
        if (w.size() != 3 || w[1] != "jump") return fail("clock jump DURATION (for example 3h59m)");
        const double s = parseDuration(w[2]);
        // Only a negative result means malformed, so a jump of zero passes. jumpClock can still
        // refuse, on a run that is not headless or past the clock's last year.
        if (s < 0) return fail("bad duration '" + w[2] + "' (for example 3h59m, 90s, 1d)");
        std::string why;
        if (!app.jumpClock(s, &why)) return fail(why);
        out = {{"cmd", "clock"}, {"jump", w[2]}, {"seconds", s}};
        return true;
    }
    adsdk::Runtime& rt = app.ads();
    if (w.size() < 2) return fail("ads fill|fail|showfail|close|click|reward ...");
    const std::string& sub = w[1];
    // Filled before the remaining checks, so after a false return out may hold a partial result
    // and should be ignored.
    out = {{"cmd", "ads"}, {"sub", sub}};
    if (sub == "fill") {
        if (w.size() != 4 || (w[3] != "on" && w[3] != "off")) return fail("ads fill UNIT|* on|off");
        std::string why;
        if (w[2] != "*" && !knownUnit(w[2], &why)) return fail("ads fill: " + why);
        rt.scriptFill(w[2], w[3] == "on");
        out["unit"] = w[2];
        out["on"] = w[3] == "on";
        return true;
    }
    // A forced failure names one ad unit id: '*' (all ids) is for fill alone, and as an id it
    // would name no ad, so the line would pass and change nothing.
    if ((sub == "fail" || sub == "showfail") && w.size() >= 3 && w[2] == "*")
        return fail("ads " + sub + " takes one ad unit id, not '*' (which only ads fill takes)");
    if (sub == "fail") {
        int code = 0, n = 1;
        // The size tests come first so that w[3] and w[4] are read only when present. Without N
        // the count stays 1: "ads fail UNIT 3 2" passes code 3 and count 2, "ads fail UNIT 3" code
        // 3 and count 1.
        if (w.size() < 4 || w.size() > 5 || !parseInt(w[3], code) || !isLoadCode(code) ||
            (w.size() == 5 && (!parseInt(w[4], n) || n < 1)))
            return fail("ads fail UNIT CODE [N] (CODE a load error code: 0, 1, 2, 3, 8, 9)");
        std::string why;
        if (!knownUnit(w[2], &why)) return fail("ads fail: " + why);
        rt.scriptFail(w[2], code, n);
        out["unit"] = w[2];
        out["code"] = code;
        out["count"] = n;
        return true;
    }
    if (sub == "showfail") {
        int code = 0;
        // parseInt has already refused negative numbers, so the upper bound alone keeps the code
        // within 0 to 4.
        if (w.size() != 4 || !parseInt(w[3], code) || code > 4)
            return fail("ads showfail UNIT CODE (CODE a show error code: 0 to 4)");
        std::string why;
        if (!knownUnit(w[2], &why)) return fail("ads showfail: " + why);
        rt.scriptShowFail(w[2], code);
        out["unit"] = w[2];
        out["code"] = code;
        return true;
    }
    // Only subcommands without arguments are left. An unknown one with extra words is therefore
    // reported for its arguments, and by name only when it stands alone.
    if (w.size() != 2) return fail("ads " + sub + " takes no argument");
    std::string why;
    bool ok = false;
    if (sub == "close")
        ok = rt.scriptClose(&why);
    else if (sub == "click")
        ok = rt.scriptClick(&why);
    else if (sub == "reward")
        ok = rt.scriptReward(&why);
    else
        return fail("unknown ads command '" + sub + "'");
    if (!ok) return fail("ads " + sub + ": " + why);
    return true;
}

nlohmann::json dumpAdsState(GameApp& app) {
    eng::World& world = app.world();
    nlohmann::json j;
    j["sdk"] = app.ads().dump();
    nlohmann::json wrapper = nlohmann::json::object();
    // Looked up without the facade accessor, which would log when there is none.
    if (AdsPluginScript* f = world.findObjectOfType<AdsPluginScript>() ? AdsPluginScript::Instance(world) : nullptr) {
        // Replaces the whole object, so it has to come before the "facade" and "NativeAdsScript"
        // keys are added, or they would be lost.
        if (Admob* a = f->admob.get()) wrapper = a->dumpFields();
        wrapper["facade"] = {{"adCounter", f->interstitialCalls()},
                             {"userConsent", AdsPluginScript::userConsent},
                             {"path", f->gameObject().path()}};
    }
    // The array is added even when empty and even without a facade, so readers of the dump find
    // the key either way.
    nlohmann::json natives = nlohmann::json::array();
    for (eng::Component* c : world.components())
        if (auto* n = dynamic_cast<NativeAdsScript*>(c)) natives.push_back(n->dumpFields());
    wrapper["NativeAdsScript"] = natives;
    j["wrapper"] = wrapper;
    return j;
}

} // namespace chainrunner
