/*
 * Moves the money pile to a spot that reflects the run score. Stacking starts the Money sequence,
 * which waits and then calls AnimationMoney; that puts the pile back, searches the bands in order
 * through RangeIdentify and starts a tween towards the spot drawn by RandomPosition. The pile's
 * start position must be recorded by start before any of this runs. The codec at the top turns the
 * score source into a scene-file string and back.
 */
#include "game/money_stacking.h"

#include "game/diamondpick.h"
#include "game/game_manager.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/tween.h"
#include "platform/world.h"

#include <string>
#include <utility>

namespace eng {
// "GameManager" or "Diamondpick" in a scene file; anything else fails the file.
template <> struct Codec<chainrunner::ScoreSource> {
    static void read(const Json& j, chainrunner::ScoreSource& v, LoadContext& c);
    static Json write(const chainrunner::ScoreSource& v);
};

void Codec<chainrunner::ScoreSource>::read(const Json& j, chainrunner::ScoreSource& v, LoadContext& c) {
    // A value that is not a string ends in the same failure as an unknown name, and v is not
    // assigned.
    const std::string s = j.is_string() ? j.get<std::string>() : "";
    if (s == "GameManager")
        v = chainrunner::ScoreSource::GameManager;
    else if (s == "Diamondpick")
        v = chainrunner::ScoreSource::Diamondpick;
    else
        c.fail("expected GameManager or Diamondpick");
}
Json Codec<chainrunner::ScoreSource>::write(const chainrunner::ScoreSource& v) {
    return v == chainrunner::ScoreSource::Diamondpick ? "Diamondpick" : "GameManager";
}

} // namespace eng

namespace chainrunner {

bool CustomStackingS::RangeIdentify(int score) const {
    if (minRange > score) return false;
    return maxRange >= score;
}

glm::vec3 CustomStackingS::RandomPosition(eng::World& world) const {
    const int index = world.randomRange(0, static_cast<int>(positions.size()));
    // A band with no spots has no valid index, and at() would throw, which is why the caller tests
    // for that first.
    const eng::GameObject& spot = *positions.at(static_cast<std::size_t>(index));
    world.log().write(spot.name());
    return spot.transform().position();
}

void CustomStackingS::reflectRecord(eng::RecordBuilder<CustomStackingS>& r) {
    r.field("positions", &CustomStackingS::positions);
    r.field("minRange", &CustomStackingS::minRange);
    r.field("maxRange", &CustomStackingS::maxRange);
}

void MoneyStacking::awake() { instance = this; }

// Recorded once, so a repeated AnimationMoney starts from the same place even after an earlier
// move.
void MoneyStacking::start() { moneyStartPos = money->transform().position(); }

int MoneyStacking::runScore() const {
    if (scoreSource == ScoreSource::Diamondpick) return Diamondpick::score;
    // This source needs a registered level controller; the Diamondpick counter is static and does
    // not.
    return GameManager::inst->score;
}

void MoneyStacking::Stacking() { startCoroutine(Money()); }

eng::Co MoneyStacking::Money() {
    co_await eng::seconds(2.5f);
    AnimationMoney();
}

void MoneyStacking::AnimationMoney() {
    eng::Log& log = world().log();
    // The reset comes before the search, so the early returns below leave the pile at its start.
    money->transform().setPosition(moneyStartPos);

    // The list's size stands for "no band found". Bounds are inclusive and the first match wins:
    // with bands 0 to 10 and 10 to 20, a score of 10 stops at index 0.
    std::size_t band = customStackings.size();
    for (std::size_t i = 0; i < customStackings.size(); ++i) {
        const int score = runScore();
        log.write(std::to_string(score));
        const bool holds = customStackings[i].RangeIdentify(score);
        log.write(holds ? "True" : "False");
        if (holds) {
            band = i;
            break;
        }
    }
    if (band == customStackings.size()) return;

    log.write("currnetSTack" + std::to_string(band));
    const CustomStackingS& chosen = customStackings[band];
    if (chosen.positions.empty()) {
        // Editor data should give every band a spot; without one the pile stays at its start.
        log.writef("MoneyStacking: band {} has no spot; the money stays at its start", band);
        return;
    }
    const glm::vec3 target = chosen.RandomPosition(world());
    eng::TweenDesc move; // default easing, no delay, nothing chained
    // This is a duration, so a larger value gives a slower move: 4 takes four seconds whatever the
    // distance.
    move.duration = stackingSpeed;
    world().tweens().moveTo(*money, target, std::move(move));
}

void MoneyStacking::reflect(eng::TypeBuilder<MoneyStacking>& t) {
    t.state("moneyStartPos", &MoneyStacking::moneyStartPos);
    t.stat("instance", &MoneyStacking::instance);
    t.field("stackingSpeed", &MoneyStacking::stackingSpeed);
    t.field("customStackings", &MoneyStacking::customStackings);
    t.field("money", &MoneyStacking::money);
    t.field("moneyParent", &MoneyStacking::moneyParent);
    t.field("scoreSource", &MoneyStacking::scoreSource);
    t.op("Stacking", &MoneyStacking::Stacking);
    t.op("AnimationMoney", &MoneyStacking::AnimationMoney);
    t.seq("Money", &MoneyStacking::Money);
}

} // namespace chainrunner
