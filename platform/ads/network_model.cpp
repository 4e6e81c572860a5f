/*
 * Turns the JSON of the network model into a NetworkModel and works out which settings hold for
 * one ad unit. fromFile checks, opens and parses the file, then hands the tree to fromJson, which
 * walks it and uses readSettings for each settings block. The small readers between them check one
 * value each and throw Bad with the key's full path at the first problem. fromJson catches it and
 * returns nothing, so a caller gets a whole model or none. resolve works later, on the finished
 * model, and layers the stored blocks over the built-in values of AdParams.
 */
#include "platform/ads/network_model.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

namespace adsdk {

using nlohmann::json;

// These names are also the keys of the "formats" object: fromJson looks each format up by what
// this returns. A new format needs its name here, in the key list passed to onlyKeys and in the
// loop over formats, or its block is refused or never read.
const char* formatName(AdFormat f) {
    switch (f) {
    case AdFormat::Banner:
        return "banner";
    case AdFormat::Interstitial:
        return "interstitial";
    case AdFormat::Rewarded:
        return "rewarded";
    case AdFormat::AppOpen:
        return "app_open";
    case AdFormat::Native:
        return "native";
    }
    return "?";
}

// Starts from the defaults of AdParams and lets each level overwrite only what it sets. With
// fill_rate 0.5 in defaults, 0.8 for banners and none for the unit, a banner of that unit ends
// with 0.8. A unit or format without a block is no error; its level is skipped.
AdParams NetworkModel::resolve(AdFormat format, const std::string& unit) const {
    AdParams p;
    auto apply = [&p](const AdSettings& s) {
        if (s.fillRate) p.fillRate = *s.fillRate;
        // Both ends are replaced together, so a range never mixes the minimum of one level with
        // the maximum of another.
        if (s.latencyMs) std::tie(p.latencyMinMs, p.latencyMaxMs) = *s.latencyMs;
        if (s.failureCodes) p.failureCodes = *s.failureCodes;
        // The outer optional says whether this level speaks at all, the inner one is the value. An
        // explicit null therefore gets here and clears a code set by a less specific level.
        if (s.showFailure) p.showFailure = *s.showFailure;
        if (s.refreshSeconds) p.refreshSeconds = *s.refreshSeconds;
        if (s.closeDelaySeconds) p.closeDelaySeconds = *s.closeDelaySeconds;
        if (s.autoCloseSeconds) p.autoCloseSeconds = *s.autoCloseSeconds;
        if (s.countdownSeconds) p.countdownSeconds = *s.countdownSeconds;
        if (s.reward) p.reward = *s.reward;
        if (s.rewardTiming) p.rewardTiming = *s.rewardTiming;
        if (s.paid) p.paid = *s.paid;
        if (s.native) p.native = *s.native;
    };
    // Least specific first, so the more specific levels overwrite.
    apply(defaults);
    if (auto it = formats.find(format); it != formats.end()) apply(it->second);
    if (auto it = units.find(unit); it != units.end()) apply(it->second);
    return p;
}

namespace {

// Thrown by the readers below and caught in fromJson, so it does not leave that function. It
// carries the finished message, key first.
struct Bad {
    std::string message;
};

[[noreturn]] void fail(const std::string& key, const std::string& what) { throw Bad{key + ": " + what}; }

// Refuses misspelt keys instead of letting them silently fall back to a default. An empty `where`
// stands for the top level, where the bare key is reported; deeper down the path is joined, as in
// "units.abc.fil_rate: unknown key". It also proves that j is an object, which the lookups after
// each call rely on.
void onlyKeys(const json& j, const std::string& where, std::initializer_list<const char*> keys) {
    if (!j.is_object()) fail(where.empty() ? "(top level)" : where, "expected an object");
    const std::set<std::string> allowed(keys.begin(), keys.end());
    for (auto it = j.begin(); it != j.end(); ++it)
        if (!allowed.count(it.key())) fail(where.empty() ? it.key() : where + "." + it.key(), "unknown key");
}

// Accepts whole and fractional JSON numbers alike; both bounds are inclusive.
double number(const json& j, const std::string& key, double lo, double hi) {
    if (!j.is_number()) fail(key, "expected a number");
    const double v = j.get<double>();
    // NaN compares false with both bounds, so without the isfinite test a model built in memory
    // could carry one through.
    if (!std::isfinite(v) || v < lo || v > hi)
        fail(key, "out of range [" + json(lo).dump() + ", " + json(hi).dump() + "]");
    return v;
}

// A whole number read as the JSON holds it: one above the signed 64-bit range is stored unsigned,
// and read as signed it would wrap (18446744073709551615 would be -1).
bool wholeNumber(const json& j, long long& out) {
    // The JSON parser stores non-negative whole numbers as unsigned, so an ordinary 250 takes this
    // branch and only negative numbers, or signed values built in memory, reach the one below.
    if (j.is_number_unsigned()) {
        const auto u = j.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return false;
        out = static_cast<long long>(u);
        return true;
    }
    if (!j.is_number_integer()) return false;
    out = j.get<long long>();
    return true;
}

// A number written with a fraction part, even 3.0, is stored as floating point and refused. The
// range is checked on the 64-bit value before the cast, so the bounds passed in must fit an int
// for the result to be exact.
int integer(const json& j, const std::string& key, long lo, long hi) {
    if (!j.is_number_integer()) fail(key, "expected a whole number");
    long long v = 0;
    if (!wholeNumber(j, v) || v < lo || v > hi)
        fail(key, "out of range [" + std::to_string(lo) + ", " + std::to_string(hi) + "]");
    return static_cast<int>(v);
}

std::string text(const json& j, const std::string& key) {
    if (!j.is_string()) fail(key, "expected text");
    return j.get<std::string>();
}

// The codes have gaps, so a range check alone is not enough: 5 lies within 0 to 9 but is refused
// here.
bool isLoadCode(int c) { return c == 0 || c == 1 || c == 2 || c == 3 || c == 8 || c == 9; }

// Reads one level of settings; `where` is its path, such as "formats.banner", and prefixes each
// message. A key that is absent leaves its optional unset, which is how resolve knows to keep the
// less specific value. Setting the built-in default here instead would hide what the broader
// levels say.
AdSettings readSettings(const json& j, const std::string& where) {
    onlyKeys(j, where,
             {"fill_rate", "latency_ms", "failure_codes", "show_failure", "refresh_seconds", "close_delay_seconds",
              "auto_close_seconds", "countdown_seconds", "reward", "reward_timing", "paid", "native"});
    AdSettings s;
    const std::string p = where + ".";
    constexpr double day = 86400.0;
    if (j.contains("fill_rate")) s.fillRate = number(j["fill_rate"], p + "fill_rate", 0, 1);
    if (j.contains("latency_ms")) {
        const json& l = j["latency_ms"];
        if (!l.is_array() || l.size() != 2) fail(p + "latency_ms", "expected [min, max]");
        // Equal ends are allowed and give a fixed latency: [300, 300] passes, [300, 200] fails as
        // "max below min".
        const int lo = integer(l[0], p + "latency_ms", 0, 3600000), hi = integer(l[1], p + "latency_ms", 0, 3600000);
        if (hi < lo) fail(p + "latency_ms", "max below min");
        s.latencyMs = std::pair{lo, hi};
    }
    if (j.contains("failure_codes")) {
        const json& c = j["failure_codes"];
        if (!c.is_array() || c.empty()) fail(p + "failure_codes", "expected a non-empty list of load error codes");
        std::vector<int> codes;
        // Order and repeats are kept as written, so [3, 3, 0] stays a list of three.
        for (const auto& x : c) {
            const int v = integer(x, p + "failure_codes", 0, 9);
            if (!isLoadCode(v)) fail(p + "failure_codes", "not a load error code (0, 1, 2, 3, 8, 9)");
            codes.push_back(v);
        }
        s.failureCodes = codes;
    }
    if (j.contains("show_failure")) {
        const json& f = j["show_failure"];
        if (f.is_null()) {
            // This sets the outer optional and leaves the inner one empty: "no show failure", as
            // opposed to "not mentioned".
            s.showFailure = std::optional<int>{};
        } else {
            // The range call catches wrong types and far-off values; the next line then drops 1, 2
            // and 3.
            const int v = integer(f, p + "show_failure", 0, 4);
            if (v != 0 && v != 4) fail(p + "show_failure", "expected null, 0 or 4");
            s.showFailure = std::optional<int>{v};
        }
    }
    if (j.contains("refresh_seconds")) s.refreshSeconds = number(j["refresh_seconds"], p + "refresh_seconds", 0, day);
    if (j.contains("close_delay_seconds"))
        s.closeDelaySeconds = number(j["close_delay_seconds"], p + "close_delay_seconds", 0, day);
    if (j.contains("auto_close_seconds"))
        s.autoCloseSeconds = number(j["auto_close_seconds"], p + "auto_close_seconds", 0, day);
    if (j.contains("countdown_seconds"))
        s.countdownSeconds = number(j["countdown_seconds"], p + "countdown_seconds", 0, day);
    if (j.contains("reward")) {
        const json& r = j["reward"];
        onlyKeys(r, p + "reward", {"type", "amount"});
        // The reward is stored as one value, so a key left out takes the default of Reward, not
        // the value of a broader level. If defaults sets a type and a unit sets only an amount,
        // that unit does not inherit the type. `paid` and `native` work the same way.
        Reward rw;
        if (r.contains("type")) rw.Type = text(r["type"], p + "reward.type");
        if (r.contains("amount")) rw.Amount = number(r["amount"], p + "reward.amount", 0, 1e9);
        s.reward = rw;
    }
    if (j.contains("reward_timing")) {
        const std::string t = text(j["reward_timing"], p + "reward_timing");
        if (t == "before_close")
            s.rewardTiming = RewardTiming::BeforeClose;
        else if (t == "after_close")
            s.rewardTiming = RewardTiming::AfterClose;
        else
            fail(p + "reward_timing", "expected \"before_close\" or \"after_close\"");
    }
    if (j.contains("paid")) {
        const json& v = j["paid"];
        onlyKeys(v, p + "paid", {"currency", "micros", "precision"});
        // The same starting value as in AdParams, so a block with only "micros": 5000 gives 5000
        // micros in USD, estimated.
        AdValue a{PrecisionType::Estimated, 1000, "USD"};
        if (v.contains("currency")) a.CurrencyCode = text(v["currency"], p + "paid.currency");
        if (v.contains("micros")) {
            long long micros = -1;
            // Wrong type, a fraction, a negative number and one beyond the signed 64-bit range all
            // end in this one message. integer() cannot serve here because it returns an int.
            if (!wholeNumber(v["micros"], micros) || micros < 0)
                fail(p + "paid.micros", "expected a whole number of micros, 0 to 9223372036854775807");
            a.Value = micros;
        }
        if (v.contains("precision"))
            a.Precision = static_cast<PrecisionType>(integer(v["precision"], p + "paid.precision", 0, 3));
        s.paid = a;
    }
    if (j.contains("native")) {
        const json& n = j["native"];
        onlyKeys(n, p + "native", {"headline", "body", "advertiser", "store", "call_to_action"});
        NativeAssets a;
        if (n.contains("headline")) a.headline = text(n["headline"], p + "native.headline");
        if (n.contains("body")) a.body = text(n["body"], p + "native.body");
        if (n.contains("advertiser")) a.advertiser = text(n["advertiser"], p + "native.advertiser");
        if (n.contains("store")) a.store = text(n["store"], p + "native.store");
        if (n.contains("call_to_action")) a.callToAction = text(n["call_to_action"], p + "native.call_to_action");
        s.native = a;
    }
    return s;
}

} // namespace

// The model is built in a local and returned only when every block has passed, so a failure
// exposes nothing half read. `error` may be null and is left untouched on success.
std::optional<NetworkModel> NetworkModel::fromJson(const json& j, std::string* error) {
    try {
        onlyKeys(j, "",
                 {"device_id", "init", "throttle", "pause_game_during_fullscreen", "defaults", "formats", "units"});
        NetworkModel m;
        if (j.contains("device_id")) m.deviceId = text(j["device_id"], "device_id");
        if (j.contains("init")) {
            const json& i = j["init"];
            onlyKeys(i, "init", {"latency_ms", "adapters"});
            if (i.contains("latency_ms")) m.initLatencyMs = integer(i["latency_ms"], "init.latency_ms", 0, 3600000);
            if (i.contains("adapters")) {
                if (!i["adapters"].is_array()) fail("init.adapters", "expected a list");
                // A list in the file replaces the built-in adapter rather than adding to it, and
                // an empty list leaves no adapters.
                m.adapters.clear();
                for (const auto& a : i["adapters"]) {
                    onlyKeys(a, "init.adapters[]", {"name", "state", "description", "latency_ms"});
                    AdapterModel am;
                    // The name is the one required key of an adapter; the others keep the defaults
                    // of AdapterModel.
                    if (!a.contains("name")) fail("init.adapters[].name", "missing");
                    am.name = text(a["name"], "init.adapters[].name");
                    if (a.contains("state")) am.state = integer(a["state"], "init.adapters[].state", -1, 1);
                    if (a.contains("description"))
                        am.description = text(a["description"], "init.adapters[].description");
                    if (a.contains("latency_ms"))
                        am.latencyMs = integer(a["latency_ms"], "init.adapters[].latency_ms", 0, 3600000);
                    m.adapters.push_back(am);
                }
            }
        }
        if (j.contains("throttle")) {
            const json& t = j["throttle"];
            onlyKeys(t, "throttle", {"failures", "seconds"});
            if (t.contains("failures")) m.throttleFailures = integer(t["failures"], "throttle.failures", 1, 1000);
            if (t.contains("seconds")) m.throttleSeconds = number(t["seconds"], "throttle.seconds", 0, 86400);
        }
        if (j.contains("pause_game_during_fullscreen")) {
            if (!j["pause_game_during_fullscreen"].is_boolean())
                fail("pause_game_during_fullscreen", "expected true or false");
            m.pauseGameDuringFullscreen = j["pause_game_during_fullscreen"].get<bool>();
        }
        if (j.contains("defaults")) m.defaults = readSettings(j["defaults"], "defaults");
        if (j.contains("formats")) {
            onlyKeys(j["formats"], "formats", {"banner", "interstitial", "rewarded", "app_open", "native"});
            // Only formats present in the file get an entry in the map; resolve treats a missing
            // entry as nothing to overwrite.
            for (AdFormat f :
                 {AdFormat::Banner, AdFormat::Interstitial, AdFormat::Rewarded, AdFormat::AppOpen, AdFormat::Native})
                if (j["formats"].contains(formatName(f)))
                    m.formats[f] = readSettings(j["formats"][formatName(f)], std::string("formats.") + formatName(f));
        }
        if (j.contains("units")) {
            if (!j["units"].is_object()) fail("units", "expected an object");
            // Unit ids are free text, so there is no key list to check against; a mistyped id is
            // accepted and simply matches no unit.
            for (auto it = j["units"].begin(); it != j["units"].end(); ++it)
                m.units[it.key()] = readSettings(it.value(), "units." + it.key());
        }
        return m;
    } catch (const Bad& b) {
        if (error) *error = b.message;
        return std::nullopt;
    }
}

std::optional<NetworkModel> NetworkModel::fromFile(const std::filesystem::path& path, std::string* error) {
    // A folder opens as a stream on some systems and fails only when read; a device may never end.
    std::error_code ec;
    // With an error code passed in, the check returns false instead of throwing, so a missing file
    // ends here too.
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (error) *error = path.string() + ": the ad network model is not a regular file";
        return std::nullopt;
    }
    std::ifstream in(path);
    if (!in) {
        if (error) *error = path.string() + ": cannot open the ad network model";
        return std::nullopt;
    }
    json j;
    try {
        // With exceptions turned off, bad syntax comes back as a discarded value, tested below.
        // The catch is for failures while reading the stream.
        j = json::parse(in, nullptr, false);
    } catch (const std::exception& e) {
        if (error) *error = path.string() + ": cannot read the ad network model: " + e.what();
        return std::nullopt;
    }
    if (j.is_discarded()) {
        if (error) *error = path.string() + ": not valid JSON";
        return std::nullopt;
    }
    // Collected locally so that the path can be put in front, and so that the reason is built even
    // when the caller passed no `error`.
    std::string why;
    auto m = fromJson(j, &why);
    if (!m && error) *error = path.string() + ": " + why;
    return m;
}

} // namespace adsdk
