/*
 * Hands the game's component classes to the engine's type registry, each under the string it is
 * looked up by. Some classes are registered here one by one, others through the register functions
 * of their own group, all in one run behind a static flag.
 */
#include "game/game_types.h"

#include "ads/ads_types.h"
#include "audio/audio_script.h"
#include "game/camera_rig.h"
#include "game/chain_trail.h"
#include "game/effects.h"
#include "game/finish_show.h"
#include "game/game_manager.h"
#include "game/hud.h"
#include "game/ia.h"
#include "game/item_types.h"
#include "game/level_manager.h"
#include "game/prop_types.h"
#include "game/rewarded_bonus.h"
#include "game/run_cycle.h"
#include "game/see_through.h"
#include "game/steer_hint.h"
#include "platform/reflection.h"
#include "ui/main_manu.h"
#include "ui/ui_types.h"

namespace chainrunner {

void registerGameTypes() {
    // The flag is set before the first registration, so a nested call returns at once. It has no
    // lock, so calls belong on one thread.
    static bool done = false;
    if (done) return;
    done = true;
    eng::registerType<GameManager>("GameManager");
    eng::registerType<LevelManager>("LevelManager");
    eng::registerType<ChainTrail>("ChainTrail");
    eng::registerType<IA>("IA");
    eng::registerType<CameraRig>("CameraRig");
    eng::registerType<SeeThrough>("SeeThrough");
    eng::registerType<SteerHint>("SteerHint");
    eng::registerType<RunCycle>("RunCycle");
    eng::registerType<PodiumLabels>("PodiumLabels");
    eng::registerType<FinishShow>("FinishShow");
    eng::registerType<BalanceCountUp>("BalanceCountUp");
    eng::registerType<MainManu>("MainManu");
    eng::registerType<AudioScript>("AudioScript");
    // These functions carry no such flag here; this one covers the calls made below.
    registerAdsTypes();
    registerEffectTypes();
    registerHudTypes();
    eng::registerType<RewardedBonus>("RewardedBonus");
    registerItemTypes();
    registerPropTypes();
    registerUiTypes();
}

} // namespace chainrunner
