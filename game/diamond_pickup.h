#pragma once
// The jewel, the collectable item of the jewel levels: the cup's twin. A loose jewel joins the
// runner's chain (IA::Cups) when the character touches it (only the level's first jewel joins
// that way) or when a chained jewel touches it, and then trails its leader with the same
// per-frame smoothing step as a cup. Chained jewels change their look at the jewel gates (stone,
// handle, blue, ring, necklace, water and the rest) and play a cue for each; most changes raise
// the level controller's run score (GameManager::score) and write "$:<score>" into this jewel's
// label. "Hurdle" cuts the chain through IA::RemoveCups (an emptied chain fails the level);
// "hurdlespawn" and "Box" cut it through IA::RemoveCups2, which never fails it. Main thread only.
#include "game/chain_link.h"
#include "platform/component.h"
#include "platform/coroutine.h"
#include "platform/game_object.h"
#include "platform/handle.h"
#include "platform/ui.h"

namespace chainrunner {

class GameManager;

class DiamondPickup : public ChainItem {
public:
    DiamondPickup() : ChainItem("jewel") {}
    // The jewel created last (set unconditionally on creation); nothing reads it.
    static inline eng::Ref<DiamondPickup> inst;

    // Looks, child objects whose starting switches are the editor's.
    eng::Ref<eng::GameObject> stone;      // the raw stone
    eng::Ref<eng::GameObject> roundshap;  // the polished round shape
    eng::Ref<eng::GameObject> Ring;       // the ring; "blue" switches off its first mesh renderer
    eng::Ref<eng::GameObject> redDiamond; // gates switch off its mesh renderer, never its object
    eng::Ref<eng::GameObject> DullDiamond;
    // The part the fill raises: shown from level 8.6 on, its local y is the level (8.6 to 12.6).
    eng::Ref<eng::GameObject> Diamond;
    // Receives "$:<score>" when this jewel, as a chained jewel, changes or brings in another one.
    eng::Ref<eng::Text> MyText;
    eng::Ref<eng::GameObject> stones;
    eng::Ref<eng::GameObject> spawn;     // shown by the "handle" gate
    eng::Ref<eng::GameObject> sellspawn; // copied where the jewel is sold ("hurdlespawn"), then shown
    eng::Ref<eng::GameObject> spawn_;    // shown by the "vfx" gate
    eng::Ref<eng::GameObject> blue;
    eng::Ref<eng::GameObject> dull;
    eng::Ref<eng::GameObject> red;
    eng::Ref<eng::GameObject> bluering;
    eng::Ref<eng::GameObject> Nacklace;
    eng::Ref<eng::GameObject> Rednacklace;

    // inst := this.
    void awake() override;
    // _coffeeLevel := 6.6, AddedInBodyParts := false, gameManager := GameManager::inst.
    void start() override;
    // The follow step, while following (ChainItem, in the chain's pass): close (delta time x 20,
    // at most all) of the distance to the leader's world position plus (0, _yOffSet, _zOffset) in
    // world axes.
    // The contact table, by the other's tag, in a fixed row order; see the .cpp.
    void onTriggerEnter(eng::Collider& other) override;
    // The end of any contact stops every running FillWithCoffee of this jewel.
    void onTriggerExit(eng::Collider& other) override;

    // FindIndex (ChainItem): for a jewel that has just joined behind a chained one, follow the
    // item just ahead of it in the chain, 1 unit along world z behind it.
    // Does nothing; available to a control.
    void Displaycoins();

    // One fill step per end of frame: raises the level by 1 up to 12.6, showing Diamond at that
    // local height from 8.6 on; ends one frame after the level has passed 12. Started by name.
    eng::Co FillWithCoffee();

    // The level controller whose score this jewel raises (taken before the first frame).
    GameManager* scoreKeeper() const;

    static void reflect(eng::TypeBuilder<DiamondPickup>& t);

private:
    // Score step: gameManager.score + 1, then this jewel's label := "$:" + score. `between` runs
    // after the count and before the label (the "blue" row switches a renderer off there).
    void raiseScore(void (DiamondPickup::*between)() = nullptr);
    // Switches off redDiamond's mesh renderer and hides stone, roundshap, stones, DullDiamond,
    // dull and blue.
    void lookReset();
    void switchOffRedDiamond();
    // Switches off the first mesh renderer on Ring or below it, inactive parts included. A ring
    // without any renderer (or no ring) is editor data this row can do without: the step is
    // skipped with a log line and the rest of the row runs.
    void switchOffRingRenderer();
    // Asks the runner to cut the chain at this jewel, its own collider switched off first so it
    // reports once even when the runner admits no cut this frame.
    void reportCut(bool mayFail);
    eng::Ref<eng::Collider> ownCollider() const;

    eng::Ref<GameManager> gameManager;
};

} // namespace chainrunner
