#pragma once
// The menu component of a scene: owns its panels and answers its buttons (start, pause and
// resume, the sound switch, restart, retry, next level, main menu, the selection panels, exit,
// privacy, web address, rewarded video). Every public operation is called by a control; other
// components reach the panels and the coin label through MainManu::inst.
//
// "Sound source" below is the AudioSource of AudioScript::instance; the listener volume is the
// world's global output volume (0 silent, 1 full). Main thread only.
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/handle.h"
#include "platform/signal.h"
#include "platform/ui.h"
#include "ui/level_control.h"

#include <string>

namespace chainrunner {

class MainManu : public eng::Component {
public:
    // The menu registered first in the current scene (first live one wins).
    static inline eng::Ref<MainManu> inst;

    eng::Ref<eng::GameObject> Gameplay;     // in-play panel
    eng::Ref<eng::GameObject> play;         // start control
    eng::Ref<eng::GameObject> com;          // level-complete panel
    eng::Ref<eng::GameObject> Fail;         // level-failed panel
    eng::Ref<eng::GameObject> settingpanel; // shown while sound is switched off
    eng::Ref<eng::GameObject> levelseletionpanel;
    eng::Ref<eng::GameObject> Mainmanu;  // main-menu panel
    eng::Ref<eng::GameObject> soundon;   // nothing uses it
    eng::Ref<eng::GameObject> MUSIC;     // shown while sound is switched on
    eng::Ref<eng::GameObject> SettPanel; // settings panel, shown while paused
    eng::Ref<eng::GameObject> exitPanel;
    eng::Ref<eng::GameObject> Pause; // pause control, shown once play has started
    eng::Ref<eng::Text> LevelText;   // nothing writes it
    eng::Ref<eng::Text> coinstext;   // coin balance
    eng::Ref<eng::GameObject> handselectionPanel;

    // Time scale 1 and registration.
    void awake() override;
    // Coins shown, "sound" := 1, panels reset, bottom banner requested, sound on. From here on
    // the registered menu's coin label follows the level's coinsChanged.
    void start() override;

    void M_StartButton();
    void MainManuButton();
    void M_NextButton(std::string levelName); // the scene name comes from the control
    void M_RetryButton();
    void M_RestartButton();
    void selectionHandsPanel();
    void selectionHandsPanelclose();
    // Pause: settings panel shown, runner stopped, sound silenced, time scale 0.
    void SettingPanel();
    // Resume by the stored "sound" value, time scale 1, runner moving again.
    void ResumePlay();
    // Flips the stored "sound" value; the volume changes at once only before play has started.
    void audisoundON();
    void closepanel();
    void lvlSelectionPanel();
    void ExistPanel();
    void Yes();
    void No();
    void privacyPolicy();
    // The settings' privacy choices: asks the ad-consent question again.
    void privacyChoices();
    void OpenURL(std::string URL); // the address comes from the control
    // A rewarded video that pays the fixed amount (the main menu's button).
    void WatchVideo();
    // A rewarded video that pays the completed level's award once more (its complete panel).
    void WatchAwardVideo();

    static void reflect(eng::TypeBuilder<MainManu>& t);

private:
    // The world's level control; with none installed (no level woke yet), one that has neither
    // controller nor runner and raises MissingReference when asked to act.
    LevelControl& level();
    void showInterstitial();
    void click();
    void setSound(bool on); // listener volume and the sound source's enabled switch

    bool isGameStarted = false; // set at the first press of the start control
    bool active = false;        // nothing uses it
    eng::Connection m_coinsHeard;
};

} // namespace chainrunner
