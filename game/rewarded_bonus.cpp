/*
 * Turns a finished rewarded video into coins. Grant takes the pending offer out of the level
 * context, works out the sum for its kind, saves it and then signals the new balance, followed by
 * the total award for a level offer.
 */
#include "game/rewarded_bonus.h"

#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/world.h"
#include "ui/level_context.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace chainrunner {

void RewardedBonus::Grant() {
    LevelContext& level = levelContext(world());
    // One video, one payment: the offer is used up here.
    const RewardOffer offer = std::exchange(level.offer, RewardOffer{});
    std::int64_t extra = menuCoins;
    std::int64_t award = 0;
    if (offer.kind == RewardOffer::Kind::LevelAward) {
        // Checked before any coins are added, so a refused offer changes neither the balance nor
        // the labels, though it is still used up.
        if (offer.award <= 0 || offer.level == m_paidLevel) {
            eng::log().write("Rewarded bonus: nothing to pay, this level's award was paid again already");
            return;
        }
        // Only the part beyond the first payment is added: an award of 50 with multiplier 2 adds
        // 50 and reports 100. Widening before the product keeps it from overflowing an int.
        extra = static_cast<std::int64_t>(offer.award) * (awardMultiplier - 1);
        award = static_cast<std::int64_t>(offer.award) * awardMultiplier;
        m_paidLevel = offer.level;
    }
    constexpr std::int64_t top = std::numeric_limits<std::int32_t>::max();
    // Saturates at the largest balance, as every coin change does.
    const std::int64_t coins =
        world().prefs().addInt("coins", static_cast<std::int32_t>(std::clamp<std::int64_t>(extra, -top, top)));
    level.coinsChanged.emit(static_cast<int>(coins));
    if (offer.kind == RewardOffer::Kind::LevelAward)
        level.awardPaidAgain.emit(static_cast<int>(std::clamp<std::int64_t>(award, -top, top)));
    eng::log().writef("Rewarded bonus: +{} coins", extra);
}

void RewardedBonus::reflect(eng::TypeBuilder<RewardedBonus>& t) {
    t.state("m_paidLevel", [](const RewardedBonus& b) { return b.m_paidLevel; });
    t.field("menuCoins", &RewardedBonus::menuCoins);
    t.field("awardMultiplier", &RewardedBonus::awardMultiplier);
    t.op("Grant", &RewardedBonus::Grant);
}

} // namespace chainrunner
