#pragma once
// A level scene built in code for the level-flow tests: level controller with two hands of three
// skins, registry with a straight path, runner with follower, slider, holder, chain parent,
// knock-off effect template and three cameras, the finish and mid triggers, the money stack, the
// menu with its panels, the cue source with every clip, and the ad facade. Nothing runs until the
// first frame, so a test can set stored values first.
#include "ads/ads_plugin_script.h"
#include "audio/audio_script.h"
#include "game/game_manager.h"
#include "game/game_types.h"
#include "game/ia.h"
#include "game/level_manager.h"
#include "game/money_stacking.h"
#include "platform/audio_source.h"
#include "platform/audio_system.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/spline.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "tests/game/game_test.h"
#include "ui/main_manu.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace chainrunner::test {

// Writes its object's name into a shared list when the object is destroyed.
class DestroyLog : public eng::Component {
public:
    std::shared_ptr<std::vector<std::string>> out; // shared: the world may outlive the rig
    void onDestroy() override {
        if (out) out->push_back(gameObject().name());
    }
};

struct RigOptions {
    bool withAds = true;
};

class LevelRig {
public:
    explicit LevelRig(eng::World& world, RigOptions opt = {}) : w(world) {
        w.audio().sfxDir = CHAINRUNNER_SFX_DIR;

        // Ad facade and cue source first, as the entry scene and the scene root would have them.
        if (opt.withAds) {
            adsObj = w.createObject("Ads");
            ads = adsObj->addComponent<AdsPluginScript>();
            privacy = child(adsObj, "PrivacyDialog", false);
            ads->privacyDialog = privacy;
        }
        audioObj = w.createObject("Audio");
        cueSource = audioObj->addComponent<eng::AudioSource>();
        cues = audioObj->addComponent<AudioScript>();
        loadClips();

        // Level controller.
        controller = w.createObject("GameManager");
        controllerSource = controller->addComponent<eng::AudioSource>();
        gm = controller->addComponent<GameManager>();
        for (int h = 0; h < 2; ++h) {
            hands[h] = w.createObject(h == 0 ? "HandL" : "HandR");
            for (int s = 0; s < 3; ++s)
                child(hands[h], "Skin" + std::to_string(s), false);
            gm->hands.push_back(hands[h]);
        }
        particles = w.createObject("LevelCompleteParticles");
        particles->setActive(false);
        gm->LevelCompleteParticles = particles;
        soundObj = w.createObject("SoundObject");
        soundSource = soundObj->addComponent<eng::AudioSource>();
        soundObj->setActive(false);
        gm->sound = soundObj;
        coinsdisplay = w.createObject("CoinsDisplay")->addComponent<eng::Text>();
        gm->coinsdisplay = coinsdisplay;
        newLevel = w.createObject("NextLevelPanel");
        newLevel->setActive(false);
        gm->Newloadlvl = newLevel;

        // Registry and path.
        eng::GameObject* pathObj = w.createObject("Path");
        path = pathObj->addComponent<eng::SplinePath>();
        path->points = {{0, 0, 0}, {0, 0, 50}, {0, 0, 100}};
        path->rebuild();
        lm = w.createObject("LevelManager")->addComponent<LevelManager>();
        lm->SplineForThisLevel = path;

        // Money stack.
        money = w.createObject("MoneyStack")->addComponent<MoneyStacking>();
        money->money = w.createObject("MoneyPile");

        // Runner.
        player = w.createObject("Player");
        player->setTag("Player");
        follower = player->addComponent<eng::SplineFollower>();
        playerCollider = player->addComponent<eng::BoxCollider>();
        ia = player->addComponent<IA>();
        holder = child(player, "Holder", true);
        holder->transform().setLocalPosition({0.25f, 0.5f, -0.75f});
        picked = child(player, "PickedCups", true);
        hurdleFx = w.createObject("HurdleFx");
        hurdleFx->setActive(false);
        sliderObj = w.createObject("Slider");
        slider = sliderObj->addComponent<eng::Slider>();
        slider->minValue = -2;
        slider->maxValue = 2;
        mainCam = w.createObject("MainCamera");
        midCam = w.createObject("MidCamera");
        midCam->setActive(false);
        finishCam = w.createObject("FinishCamera");
        finishCam->setActive(false);
        levelcomplet = w.createObject("LevelCompleteText")->addComponent<eng::Text>();
        ia->PlayerHolderActual = holder;
        ia->PickedCups = picked;
        ia->HurdleParticles = hurdleFx;
        ia->PathFollower = follower;
        ia->_playerLRMovementSlider = slider;
        ia->MainCamera = mainCam;
        ia->camera = midCam;
        ia->lastbuildcamera = finishCam;
        ia->levelcomplet = levelcomplet;

        // Track triggers, parked far from the path until a test moves them onto the runner.
        finish = trigger("FinishLine", "Finish");
        mid = trigger("MidTrigger", "MID");

        // Menu and panels.
        canvas = w.createObject("Canvas");
        menu = w.createObject("Menu")->addComponent<MainManu>();
        wirePanels(menu);
    }

    // A second menu on the same panels, as the next scene would bring.
    MainManu* addMenu() {
        MainManu* m = w.createObject("Menu2")->addComponent<MainManu>();
        wirePanels(m);
        return m;
    }

    eng::GameObject* panel(const std::string& name) const { return panels.at(name); }

    // Items [names...] in the chain, in order, under PickedCups, each one unit behind the last.
    std::vector<eng::GameObject*> chain(const std::string& names) {
        std::vector<eng::GameObject*> out;
        for (char c : names) {
            eng::GameObject* item = child(picked, std::string(1, c), true);
            item->setTag("Cup");
            item->transform().setLocalPosition({0, 0, -1.0f - static_cast<float>(ia->Cups.size())});
            item->addComponent<DestroyLog>()->out = destroyed;
            ia->Cups.push_back(item);
            out.push_back(item);
        }
        return out;
    }
    std::string chainNames() const {
        std::string s;
        for (const auto& c : ia->Cups)
            s += c ? c->name() : std::string("?");
        return s;
    }
    // Copies of the knock-off effect template.
    std::vector<eng::GameObject*> fxInstances() const {
        std::vector<eng::GameObject*> out;
        for (eng::GameObject* o : w.objects())
            if (o->name() == "HurdleFx(Clone)" && !o->destroyRequested()) out.push_back(o);
        return out;
    }

    // Moves a trigger onto the runner; the contact comes in the next fixed step.
    void touch(eng::GameObject* triggerObj) { triggerObj->transform().setPosition(player->transform().position()); }

    eng::NullAudioBackend& backend() { return *w.audio().nullBackend(); }
    int plays(const std::string& clip) {
        int n = 0;
        for (const auto& r : backend().history())
            n += r.clip == clip;
        return n;
    }

    void frames(int n, double dt = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i)
            w.frame(dt);
    }
    // Runs frames until game time has reached t (frames of real dt; stands still at time scale 0).
    void runUntil(double t, double dt = 1.0 / 60.0) {
        for (int guard = 0; w.time().gameTime < t && guard < 100000; ++guard)
            w.frame(dt);
    }
    // Runs frames until the condition holds; false after maxFrames.
    template <class F> bool frameUntil(F cond, int maxFrames = 600) {
        for (int i = 0; i < maxFrames; ++i) {
            if (cond()) return true;
            w.frame(1.0 / 60.0);
        }
        return cond();
    }

    eng::World& w;
    eng::GameObject *adsObj = nullptr, *privacy = nullptr;
    AdsPluginScript* ads = nullptr;
    eng::GameObject* audioObj = nullptr;
    eng::AudioSource* cueSource = nullptr;
    AudioScript* cues = nullptr;
    eng::GameObject* controller = nullptr;
    eng::AudioSource* controllerSource = nullptr;
    GameManager* gm = nullptr;
    eng::GameObject* hands[2] = {};
    eng::GameObject *particles = nullptr, *soundObj = nullptr, *newLevel = nullptr;
    eng::AudioSource* soundSource = nullptr;
    eng::Text* coinsdisplay = nullptr;
    eng::SplinePath* path = nullptr;
    LevelManager* lm = nullptr;
    MoneyStacking* money = nullptr;
    eng::GameObject *player = nullptr, *holder = nullptr, *picked = nullptr, *hurdleFx = nullptr;
    eng::GameObject* sliderObj = nullptr;
    eng::SplineFollower* follower = nullptr;
    eng::BoxCollider* playerCollider = nullptr;
    IA* ia = nullptr;
    eng::Slider* slider = nullptr;
    eng::GameObject *mainCam = nullptr, *midCam = nullptr, *finishCam = nullptr;
    eng::Text* levelcomplet = nullptr;
    eng::GameObject *finish = nullptr, *mid = nullptr;
    eng::GameObject* canvas = nullptr;
    MainManu* menu = nullptr;
    eng::Text *coinstext = nullptr, *levelText = nullptr;
    std::map<std::string, eng::GameObject*> panels;
    // Names of chained items, in destruction order.
    std::shared_ptr<std::vector<std::string>> destroyed = std::make_shared<std::vector<std::string>>();

private:
    eng::GameObject* child(eng::GameObject* parent, const std::string& name, bool active) {
        eng::GameObject* o = w.createObject(name, &parent->transform());
        o->setActive(active);
        return o;
    }
    eng::GameObject* trigger(const std::string& name, const std::string& tag) {
        eng::GameObject* o = w.createObject(name);
        o->setTag(tag);
        o->transform().setPosition({0, 0, 1000});
        o->addComponent<eng::BoxCollider>()->isTrigger = true;
        return o;
    }
    void loadClips() {
        auto clip = [this](const char* name) {
            std::string error;
            auto c = w.audio().clip(std::string("sfx:") + name, &error);
            EXPECT_TRUE(c) << error;
            return c;
        };
        cues->clickClip = clip("click");
        cues->playbtn = clip("playbtn");
        cues->levelCompleteClip = clip("level_complete");
        cues->Hardlesound = clip("hurdle");
        cues->Hand = clip("hand");
        cues->Clappingsound = clip("clapping");
        cues->coffee = clip("coffee");
        cues->tag = clip("tag");
        cues->handlecap = clip("handlecap");
        cues->Capcup = clip("capcup");
        cues->zeroLife = clip("zerolife");
        cues->pickcupSound = clip("pickcup");
        cues->levelFailed = clip("level_failed");
        cues->coffeefill = clip("coffeefill");
        cues->mainmanu = clip("mainmanu");
        cues->diamondsound = clip("diamond");
    }
    void wirePanels(MainManu* m) {
        if (panels.empty()) {
            // Editor state: the panels the menu's start step resets are left visible on purpose.
            const std::pair<const char*, bool> list[] = {{"Gameplay", false},
                                                         {"play", true},
                                                         {"com", true},
                                                         {"Fail", true},
                                                         {"settingpanel", true},
                                                         {"levelseletionpanel", false},
                                                         {"Mainmanu", true},
                                                         {"soundon", true},
                                                         {"MUSIC", true},
                                                         {"SettPanel", false},
                                                         {"exitPanel", false},
                                                         {"Pause", true},
                                                         {"handselectionPanel", false}};
            for (auto [name, active] : list)
                panels[name] = child(canvas, name, active);
            coinstext = w.createObject("CoinsText", &canvas->transform())->addComponent<eng::Text>();
            levelText = w.createObject("LevelText", &canvas->transform())->addComponent<eng::Text>();
        }
        m->Gameplay = panels["Gameplay"];
        m->play = panels["play"];
        m->com = panels["com"];
        m->Fail = panels["Fail"];
        m->settingpanel = panels["settingpanel"];
        m->levelseletionpanel = panels["levelseletionpanel"];
        m->Mainmanu = panels["Mainmanu"];
        m->soundon = panels["soundon"];
        m->MUSIC = panels["MUSIC"];
        m->SettPanel = panels["SettPanel"];
        m->exitPanel = panels["exitPanel"];
        m->Pause = panels["Pause"];
        m->handselectionPanel = panels["handselectionPanel"];
        m->coinstext = coinstext;
        m->LevelText = levelText;
    }
};

// A fresh world per test; the game's static references from an earlier world are dead by then.
class FlowTest : public chainrunner::test::GameTest {
protected:
    eng::World world{CHAINRUNNER_ASSET_DIR};
};

} // namespace chainrunner::test
