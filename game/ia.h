#pragma once
// The runner: the player's character in a level scene. The path follower moves it forward; this
// component adds the sideways steering from the slider, the item chain (Cups) and its cuts at
// hurdles, and the character's own track triggers ("Finish", "MID"). Main thread only.
#include "game/chain_link.h"
#include "platform/component.h"
#include "platform/coroutine.h"
#include "platform/game_object.h"
#include "platform/handle.h"
#include "platform/render_components.h"
#include "platform/spline.h"
#include "platform/ui.h"

#include <glm/glm.hpp>
#include <vector>

namespace chainrunner {

class MoneyStacking;

class IA : public eng::Component {
public:
    // The runner of the loaded level scene (first live one wins).
    static inline eng::Ref<IA> inst;

    // Tuning values; nothing reads them (the follower's own speed moves the character).
    float MoveSpeed = 5;
    float SteerSpeed = 180;
    float BodySpeed = 5;
    int Gap = 10;
    // Set by the first item that joins from the character itself; never cleared in the scene.
    bool Once = false;
    eng::Ref<eng::GameObject> BodyPrefab; // editor data only
    // The character's holder: its local x is the slider value; the chain's head follows it.
    eng::Ref<eng::GameObject> PlayerHolderActual;
    eng::Ref<eng::GameObject> PickedCups;        // parent of every chained item
    eng::Ref<eng::GameObject> CupsInEnvironment; // editor data only
    eng::Ref<eng::GameObject> HurdleParticles;   // template spawned where an item is knocked off
    eng::Ref<MoneyStacking> ms;                  // copied from MoneyStacking::instance at start
    eng::Ref<eng::SplineFollower> PathFollower;
    eng::Ref<eng::Slider> _playerLRMovementSlider;
    eng::Ref<eng::Text> PositiveText, NegativeText; // editor data only
    // The chain in joining order: [0] follows the character, every other one its predecessor.
    std::vector<eng::Ref<eng::GameObject>> Cups;
    std::vector<glm::vec3> PositionsHistory;   // nothing reads it
    eng::Ref<eng::Animator> _playerAnimator;   // taken from the own object at start; unused after
    bool _levelFinish = false;                 // nothing reads it
    eng::Ref<eng::GameObject> MainCamera;      // camera of the first stretch
    eng::Ref<eng::GameObject> camera;          // camera from the "MID" trigger on
    eng::Ref<eng::GameObject> lastbuildcamera; // camera of the finish
    eng::Ref<eng::Text> levelcomplet;          // coins awarded, written by the level controller
    // The follow step of the chain's items, in one pass (not a field of the scene).
    chain::Pass chainPass;

    void awake() override;
    void start() override;
    // Steering: while play has started, the slider value becomes the holder's local x.
    void update() override;
    void onTriggerEnter(eng::Collider& other) override;
    void onDestroy() override;

    // A chained item hit a "Hurdle": cut it and everything behind it; an emptied chain fails the level.
    void RemoveCups(eng::GameObject* item);
    // A chained item hit a "Hurdle2", "hurdlespawn" or "Box": the same cut, never failing the level.
    void RemoveCups2(eng::GameObject* item);

    // The finish celebration: 6 s after the finish, the level-complete cue.
    eng::Co playSoundAfterTenSeconds();

    static void reflect(eng::TypeBuilder<IA>& t);

private:
    // The two cutting sequences started by RemoveCups and RemoveCups2, run at once up to their
    // first wait. An item that is not in the chain (which the items never report) cuts nothing.
    eng::Co cutChainWithFailure();
    eng::Co cutChain();
    // Position of PickableCup in Cups, or Cups.size() when it is not there.
    std::size_t pickableIndex() const;
    // The knock-off effect at the item's world position, identity rotation, as active as the template.
    eng::GameObject* spawnHurdleParticles(eng::GameObject& item);
    // Destroys Cups[i] for i from the last position down to k and removes the entries.
    void cutFrom(std::size_t k);

    eng::Ref<eng::GameObject> cup;         // the item most recently destroyed by a cut
    bool _once = false;                    // a cut is under way (one cut per frame)
    eng::Ref<eng::GameObject> PickableCup; // the item that reported the hurdle
};

} // namespace chainrunner
