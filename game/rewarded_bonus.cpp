#include "game/rewarded_bonus.h"

#include "game/game_manager.h"
#include "game/hud.h"
#include "game/ia.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/world.h"
#include "ui/main_manu.h"

#include <cstdint>
#include <limits>

namespace chainrunner {

void RewardedBonus::Grant() {
    eng::Prefs& prefs = world().prefs();
    GameManager* level = GameManager::inst.get();
    std::int64_t extra = menuCoins;
    bool forLevel = false;
    if (level && level->lastAward > 0 && m_paidLevel != level) {
        extra = static_cast<std::int64_t>(level->lastAward) * (awardMultiplier - 1);
        m_paidLevel = level;
        forLevel = true;
    }
    // Saturates at the largest balance, as every coin change does.
    const std::int64_t coins = prefs.addInt(
        "coins", static_cast<std::int32_t>(std::min<std::int64_t>(extra, std::numeric_limits<std::int32_t>::max())));
    if (MainManu* menu = MainManu::inst.get(); menu && menu->coinstext) menu->coinstext->text = std::to_string(coins);
    if (forLevel) {
        if (IA* runner = IA::inst.get(); runner && runner->levelcomplet)
            runner->levelcomplet->text = std::to_string(static_cast<std::int64_t>(level->lastAward) * awardMultiplier);
        if (level->coinsdisplay) level->coinsdisplay->text = std::to_string(coins);
        // The complete panel counts up to the new award.
        if (MainManu* menu = MainManu::inst.get(); menu && menu->com)
            if (auto* show = menu->com->getComponent<WinPanelShow>()) show->onEnable();
    }
    eng::log().writef("Rewarded bonus: +{} coins", extra);
}

void RewardedBonus::reflect(eng::TypeBuilder<RewardedBonus>& t) {
    t.state("m_paidLevel", &RewardedBonus::m_paidLevel);
    t.field("menuCoins", &RewardedBonus::menuCoins);
    t.field("awardMultiplier", &RewardedBonus::awardMultiplier);
    t.op("Grant", &RewardedBonus::Grant);
}

} // namespace chainrunner
