/*
 * Answers the menu's buttons by switching panels, asking for scenes or ads, and driving the level
 * through LevelControl. Pausing and resuming form a pair: SettingPanel stops the runner, the sound
 * and time, and ResumePlay brings them back according to the "sound" preference, which audisoundON
 * may have flipped in between. The level is looked up at each use, so the same menu works in a
 * scene without one, provided hasRunner or hasLevelController is asked before a call that would
 * raise. Rewarded videos leave their terms in the level context before the ad is shown.
 */
#include "ui/main_manu.h"

#include "ads/ads_plugin_script.h"
#include "audio/audio_script.h"
#include "platform/audio_source.h"
#include "platform/audio_system.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/world.h"

#include <string>

namespace chainrunner {

void MainManu::awake() {
    // The time scale belongs to the world, and SettingPanel may have left it at 0. M_NextButton,
    // M_RetryButton and MainManuButton do not reset it, so a menu that wakes does.
    world().setTimeScale(1);
    if (!inst) inst = this;
}

void MainManu::start() {
    eng::Prefs& prefs = world().prefs();
    coinstext->text = std::to_string(prefs.getInt("coins"));
    // More than one menu may be listening, so only the one registered in inst writes its label,
    // and a label that is gone is skipped.
    m_coinsHeard = levelContext(world()).coinsChanged.connect([this](int coins) {
        if (inst.get() == this && coinstext) coinstext->text = std::to_string(coins);
    });
    // A mute therefore lasts only until the next menu starts. The value must agree with
    // setSound(true) below, since ResumePlay and audisoundON trust the stored one.
    prefs.setInt("sound", 1);
    Gameplay->setActive(true);
    com->setActive(false);
    Fail->setActive(false);
    Pause->setActive(false);
    if (auto* ads = AdsPluginScript::Instance(world())) ads->RequestBannerBottom();
    settingpanel->setActive(false);
    setSound(true);
}

void MainManu::showInterstitial() {
    if (auto* ads = AdsPluginScript::Instance(world())) ads->ShowInterstitial();
}

namespace {

// The level control of a world whose scenes have had no level yet: as the game's own control
// behaves with no level controller or runner registered.
class NoLevel final : public LevelControl {
public:
    // Marked noreturn because it ends in a throw; the acting calls below all come here, while the
    // two queries answer false so that callers can avoid them.
    [[noreturn]] static void unset() { throw eng::MissingReference("use of an unset reference"); }
    void startGame() override { unset(); }
    void showSoundObject() override { unset(); }
    void setRunnerEnabled(bool) override { unset(); }
    void setRunnerFollowing(bool) override { unset(); }
    void setSteering(float) override { unset(); }
    bool hasLevelController() const override { return false; }
    bool hasRunner() const override { return false; }
    RewardOffer awardOffer() const override { return {RewardOffer::Kind::LevelAward, 0, 0}; }
};

} // namespace

LevelControl& MainManu::level() {
    // Shared by every menu, which is harmless as it holds no state. The context is read on each
    // call, so a control installed after the menu started is picked up.
    static NoLevel none;
    LevelControl* installed = levelContext(world()).control;
    return installed ? *installed : none;
}

void MainManu::click() { AudioScript::instance->PlayClickSound(); }

// Changes only what is heard and leaves the "sound" preference alone, so a pause can silence the
// game without losing the player's choice.
void MainManu::setSound(bool on) {
    world().audio().setListenerVolume(on ? 1.0f : 0.0f);
    AudioScript::instance->audio->setEnabled(on);
}

void MainManu::M_StartButton() {
    showInterstitial();
    // Raises when there is no level controller, before the start control is hidden or
    // isGameStarted is set, so the menu still counts play as not started.
    level().startGame();
    play->setActive(false);
    world().setTimeScale(1);
    Pause->setActive(true);
    click();
    isGameStarted = true;
}

void MainManu::MainManuButton() {
    showInterstitial();
    world().scenes().request("Main Manu");
    click();
    AudioScript::instance->MainManu();
}

void MainManu::M_NextButton(std::string levelName) {
    click();
    world().scenes().request(levelName);
}

void MainManu::M_RetryButton() {
    click();
    // Goes to scene 0, unlike M_RestartButton, which asks for the active scene again by its name.
    world().scenes().request(0);
}

void MainManu::M_RestartButton() {
    click();
    world().scenes().request(world().scenes().activeScene().name);
    world().setTimeScale(1);
}

void MainManu::selectionHandsPanel() {
    handselectionPanel->setActive(true);
    click();
}

void MainManu::selectionHandsPanelclose() {
    showInterstitial();
    handselectionPanel->setActive(false);
    click();
}

void MainManu::SettingPanel() {
    click();
    SettPanel->setActive(true);
    showInterstitial();
    // The main menu has no runner: there the panel only silences the game and stops time.
    const bool runner = level().hasRunner();
    if (runner) level().setRunnerEnabled(false);
    // The preference keeps its value here; ResumePlay reads it to decide whether the sound
    // returns.
    setSound(false);
    if (runner) level().setRunnerFollowing(false);
    world().setTimeScale(0);
}

void MainManu::ResumePlay() {
    eng::Prefs& prefs = world().prefs();
    world().log().write(std::to_string(prefs.getInt("sound")));
    SettPanel->setActive(false);
    // Any stored value other than 1 resumes in silence.
    if (prefs.getInt("sound") == 1) {
        setSound(true);
        // The source is enabled again but holds no clip, so whatever was set before the pause does
        // not carry on.
        AudioScript::instance->audio->setClip(nullptr);
    } else {
        setSound(false);
    }
    world().setTimeScale(1);
    if (level().hasRunner()) {
        level().setRunnerEnabled(true);
        level().setRunnerFollowing(true);
    }
}

// Works from the stored value, not from what is heard, because a paused game is silent either way.
// "audio" is written as the opposite of "sound": switching on stores 1 and 0, switching off stores
// 0 and 1. A "sound" value other than 0 or 1 changes nothing and only clicks.
void MainManu::audisoundON() {
    eng::Prefs& prefs = world().prefs();
    const int sound = prefs.getInt("sound");
    if (sound == 0) {
        // Once play has started the new setting waits for the next ResumePlay.
        if (!isGameStarted) setSound(true);
        prefs.setInt("sound", 1);
        prefs.setInt("audio", 0);
        settingpanel->setActive(false);
        MUSIC->setActive(true);
        if (level().hasLevelController()) level().showSoundObject(); // none in the main menu
    } else if (sound == 1) {
        // Unlike switching on, this takes effect at once even after play has started.
        setSound(false);
        prefs.setInt("sound", 0);
        prefs.setInt("audio", 1);
        settingpanel->setActive(true);
        MUSIC->setActive(false);
    }
    click();
}

void MainManu::closepanel() {
    // setSteering raises without a runner, hence the question first.
    if (level().hasRunner()) level().setSteering(1);
    world().setTimeScale(1);
    settingpanel->setActive(false);
    SettPanel->setActive(false);
    click();
}

void MainManu::lvlSelectionPanel() {
    showInterstitial();
    levelseletionpanel->setActive(true);
    Mainmanu->setActive(false);
}

void MainManu::ExistPanel() {
    click();
    exitPanel->setActive(true);
}

void MainManu::Yes() {
    world().quit();
    click();
}

void MainManu::No() {
    exitPanel->setActive(false);
    click();
}

void MainManu::privacyPolicy() {
    click();
    if (auto* ads = AdsPluginScript::Instance(world())) ads->ShowPrivacyDialog();
}

void MainManu::privacyChoices() {
    click();
    if (auto* ads = AdsPluginScript::Instance(world())) ads->ReopenConsent();
}

void MainManu::OpenURL(std::string URL) {
    click();
    world().openURL(URL);
}

void MainManu::WatchVideo() {
    // Clears an offer that an earlier WatchAwardVideo may have left, so this video is not taken
    // for a level award. It has to happen before the ad is shown.
    levelContext(world()).offer = RewardOffer{};
    if (auto* ads = AdsPluginScript::Instance(world())) ads->ShowRewardedAd();
    click();
}

void MainManu::WatchAwardVideo() {
    // The award is taken at the moment of the press. With no level control installed, NoLevel
    // supplies a level-award offer of zeros.
    levelContext(world()).offer = level().awardOffer();
    if (auto* ads = AdsPluginScript::Instance(world())) ads->ShowRewardedAd();
    click();
}

// The ops are the actions meant for controls; the private helpers such as setSound and
// showInterstitial are not listed.
void MainManu::reflect(eng::TypeBuilder<MainManu>& t) {
    t.state("isGameStarted", &MainManu::isGameStarted);
    t.state("active", &MainManu::active);
    t.stat("inst", &MainManu::inst);
    t.field("Gameplay", &MainManu::Gameplay);
    t.field("play", &MainManu::play);
    t.field("com", &MainManu::com);
    t.field("Fail", &MainManu::Fail);
    t.field("settingpanel", &MainManu::settingpanel);
    t.field("levelseletionpanel", &MainManu::levelseletionpanel);
    t.field("Mainmanu", &MainManu::Mainmanu);
    t.field("soundon", &MainManu::soundon);
    t.field("MUSIC", &MainManu::MUSIC);
    t.field("SettPanel", &MainManu::SettPanel);
    t.field("exitPanel", &MainManu::exitPanel);
    t.field("Pause", &MainManu::Pause);
    t.field("LevelText", &MainManu::LevelText);
    t.field("coinstext", &MainManu::coinstext);
    t.field("handselectionPanel", &MainManu::handselectionPanel);
    t.op("M_StartButton", &MainManu::M_StartButton);
    t.op("MainManuButton", &MainManu::MainManuButton);
    t.op("M_NextButton", &MainManu::M_NextButton);
    t.op("M_RetryButton", &MainManu::M_RetryButton);
    t.op("M_RestartButton", &MainManu::M_RestartButton);
    t.op("selectionHandsPanel", &MainManu::selectionHandsPanel);
    t.op("selectionHandsPanelclose", &MainManu::selectionHandsPanelclose);
    t.op("SettingPanel", &MainManu::SettingPanel);
    t.op("ResumePlay", &MainManu::ResumePlay);
    t.op("audisoundON", &MainManu::audisoundON);
    t.op("closepanel", &MainManu::closepanel);
    t.op("lvlSelectionPanel", &MainManu::lvlSelectionPanel);
    t.op("ExistPanel", &MainManu::ExistPanel);
    t.op("Yes", &MainManu::Yes);
    t.op("No", &MainManu::No);
    t.op("privacyPolicy", &MainManu::privacyPolicy);
    t.op("privacyChoices", &MainManu::privacyChoices);
    t.op("OpenURL", &MainManu::OpenURL);
    t.op("WatchVideo", &MainManu::WatchVideo);
    t.op("WatchAwardVideo", &MainManu::WatchAwardVideo);
}

} // namespace chainrunner
