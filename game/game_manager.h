#pragma once
// The level controller, one per level scene: shows the coin balance and the chosen hand skin at
// the start, starts play for the menu's start button, and ends the level exactly once, either by
// completion (award and level progress saved at once, panel 6 s later) or by failure (panel 1 s
// later). Both panels come with one interstitial request. Main thread only.
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/handle.h"
#include "platform/render_components.h"
#include "platform/signal.h"
#include "platform/ui.h"

#include <vector>

namespace chainrunner {

class GameManager : public eng::Component {
public:
    // The level controller of the loaded level scene (first live one wins).
    static inline eng::Ref<GameManager> inst;
    int lastAward = 0; // coins awarded when this level completed (0 until then); read by the rewarded bonus

    eng::Ref<eng::GameObject> LevelCompleteParticles; // switched on when the level completes
    eng::Ref<eng::GameObject> sound;                  // carries its own AudioSource; the failure panel silences it
    bool StartGame = false;                           // true from the start of play on; the runner steers only then
    eng::Ref<eng::MeshRenderer> Track;                // editor data only
    eng::Ref<eng::Text> coinsdisplay;                 // the in-level coin balance
    eng::Ref<eng::GameObject> Newloadlvl;             // loading panel of the next level
    std::vector<eng::Ref<eng::GameObject>> hands;     // two hand models, one child per skin index
    int score = 0;                                    // run score of the jewel chain, read by the finish money stack

    // Registration; the menu's level control is installed for this world.
    void awake() override;
    // Shows "coins" and switches on child "CurrentSkin" of both hands. From here on the
    // registered controller's labels follow the level's coinsChanged (coinsdisplay) and
    // awardPaidAgain (the runner's award label).
    void start() override;

    void StartGame_M();
    void LevelComplete();
    void LevelFail();
    void NextLvlLoad();

    static void reflect(eng::TypeBuilder<GameManager>& t);

private:
    // Run only as delayed calls by name, from LevelComplete (6 s) and LevelFail (1 s).
    void EnableLevelCompletePanel();
    void EnableLevelFailPanel();
    // The AudioSource on the controller's own object, switched off at either ending.
    void silenceOwnSource();

    bool _levelComplete = false; // set once the level has completed or failed
    eng::Connection m_coinsHeard, m_awardHeard;
};

} // namespace chainrunner
