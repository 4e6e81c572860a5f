#include "game/game_manager.h"

#include "ads/ads_plugin_script.h"
#include "audio/audio_script.h"
#include "game/diamondpick.h"
#include "game/ia.h"
#include "game/menu_level_control.h"
#include "platform/audio_source.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/spline.h"
#include "platform/world.h"
#include "ui/main_manu.h"

#include <algorithm>
#include <string>

namespace chainrunner {

void GameManager::awake() {
    if (!inst) inst = this;
    _levelComplete = false;
    installLevelControl(world());
}

void GameManager::start() {
    eng::Prefs& prefs = world().prefs();
    coinsdisplay->text = std::to_string(prefs.getInt("coins"));
    LevelContext& level = levelContext(world());
    m_coinsHeard = level.coinsChanged.connect([this](int coins) {
        if (inst.get() == this && coinsdisplay) coinsdisplay->text = std::to_string(coins);
    });
    m_awardHeard = level.awardPaidAgain.connect([this](int award) {
        if (inst.get() != this) return;
        if (IA* runner = IA::inst.get(); runner && runner->levelcomplet)
            runner->levelcomplet->text = std::to_string(award);
    });
    int skin = prefs.getInt("CurrentSkin");
    const std::size_t skins = std::min(hands.at(0)->transform().childCount(), hands.at(1)->transform().childCount());
    if (skin < 0 || static_cast<std::size_t>(skin) >= skins) {
        // Not a skin these hands have: wear the first, which every player owns, and store it, so
        // this is said once and not at every level start.
        world().log().writef("Stored CurrentSkin {} is not one of the {} skins: wearing skin 0", skin, skins);
        skin = 0;
        prefs.setInt("CurrentSkin", 0);
    }
    hands.at(0)->transform().child(static_cast<std::size_t>(skin)).gameObject().setActive(true);
    hands.at(1)->transform().child(static_cast<std::size_t>(skin)).gameObject().setActive(true);
}

void GameManager::StartGame_M() {
    AudioScript::instance->PlayClickSound();
    StartGame = true;
    IA::inst->PathFollower->follow = true;
    Diamondpick::score = 0;
}

void GameManager::LevelComplete() {
    if (_levelComplete) return;
    eng::Prefs& prefs = world().prefs();
    const int award = world().randomRange(150, 250);
    lastAward = award;
    // The award and the progress are one result: a crash between them must not replay the level
    // and pay again.
    prefs.transaction([&] {
        // The award is an amount earned; the level numbers are places (the unlock a high-water
        // mark). Written as such, a store that could not be opened at start-up and replays this
        // run's writes later adds the award to the file's balance, but neither unlocks a level
        // twice nor moves "LevelNo" past a level the player never played.
        prefs.addInt("coins", award);
        const std::int32_t levelNo = prefs.getInt("LevelNo");
        const std::int32_t next = eng::saturatingAdd(levelNo, 1);
        if (levelNo == prefs.getInt("UnlockedLevel")) prefs.raiseInt("UnlockedLevel", next);
        prefs.setInt("LevelNo", next);
    });
    IA::inst->levelcomplet->text = std::to_string(award);
    IA::inst->PathFollower->follow = false;
    invoke("EnableLevelCompletePanel", 6.0f);
    _levelComplete = true;
    LevelCompleteParticles->setActive(true);
    silenceOwnSource();
    AudioScript::instance->PlayClickSound();
}

void GameManager::EnableLevelCompletePanel() {
    AudioScript::instance->StopAudio();
    silenceOwnSource();
    MainManu::inst->Gameplay->setActive(false);
    MainManu::inst->com->setActive(true);
    if (auto* ads = AdsPluginScript::Instance(world())) ads->ShowInterstitial();
}

void GameManager::LevelFail() {
    if (_levelComplete) return;
    IA::inst->PathFollower->follow = false;
    invoke("EnableLevelFailPanel", 1.0f);
    _levelComplete = true;
    silenceOwnSource();
    AudioScript::instance->PlayLevelFailed();
}

void GameManager::EnableLevelFailPanel() {
    MainManu::inst->Gameplay->setActive(false);
    MainManu::inst->Fail->setActive(true);
    if (auto* ads = AdsPluginScript::Instance(world())) ads->ShowInterstitial();
    Diamondpick::score = 0;
    AudioScript::instance->PlayLevelFailed();
    eng::Ref<eng::AudioSource>(sound->getComponent<eng::AudioSource>())->setEnabled(false);
}

void GameManager::NextLvlLoad() { Newloadlvl->setActive(true); }

void GameManager::silenceOwnSource() {
    // Through a Ref so that a missing source is reported like any other missing reference.
    eng::Ref<eng::AudioSource>(gameObject().getComponent<eng::AudioSource>())->setEnabled(false);
}

void GameManager::reflect(eng::TypeBuilder<GameManager>& t) {
    t.state("lastAward", &GameManager::lastAward);
    t.stat("inst", &GameManager::inst);
    t.state("_levelComplete", &GameManager::_levelComplete);
    t.field("LevelCompleteParticles", &GameManager::LevelCompleteParticles);
    t.field("sound", &GameManager::sound);
    t.field("StartGame", &GameManager::StartGame);
    t.field("Track", &GameManager::Track);
    t.field("coinsdisplay", &GameManager::coinsdisplay);
    t.field("Newloadlvl", &GameManager::Newloadlvl);
    t.field("hands", &GameManager::hands);
    t.field("score", &GameManager::score);
    t.op("StartGame_M", &GameManager::StartGame_M);
    t.op("LevelComplete", &GameManager::LevelComplete);
    t.op("LevelFail", &GameManager::LevelFail);
    t.op("NextLvlLoad", &GameManager::NextLvlLoad);
    t.op("EnableLevelCompletePanel", &GameManager::EnableLevelCompletePanel);
    t.op("EnableLevelFailPanel", &GameManager::EnableLevelFailPanel);
}

} // namespace chainrunner
