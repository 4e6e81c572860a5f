#pragma once
// The cup, the collectable item of the cup levels. A loose cup joins the runner's chain (IA::Cups)
// when the character touches it (only the level's first cup joins that way) or when a chained cup
// touches it; a joined cup trails its leader with a per-frame smoothing step and is changed by
// the gates it passes. Every change except the coffee fill raises the shared run score by one and
// writes "$:<score>" into the label of the cup whose handler ran. Main thread only.
#include "game/chain_link.h"
#include "platform/component.h"
#include "platform/coroutine.h"
#include "platform/game_object.h"
#include "platform/handle.h"
#include "platform/ui.h"

namespace chainrunner {

class Diamondpick : public ChainItem {
public:
    Diamondpick() : ChainItem("cup") {}
    // Looks of the cup, child objects switched off in the editor.
    eng::Ref<eng::GameObject> Cap;          // the lid
    eng::Ref<eng::GameObject> CapParticles; // the effect shown with the lid
    eng::Ref<eng::GameObject> coffeeclr;    // the coffee colour
    eng::Ref<eng::GameObject> CoffeeTag;    // the coffee tag
    eng::Ref<eng::GameObject> coffeecream;  // cream topping
    eng::Ref<eng::GameObject> chocolt;      // chocolate topping
    eng::Ref<eng::GameObject> pinkcap;      // pink lid
    eng::Ref<eng::GameObject> tag;          // the other tag, which replaces CoffeeTag
    // The coffee body inside the cup; its local y is the visible fill height (8.6 to 12.6).
    eng::Ref<eng::GameObject> Coffee;
    // Receives "$:<score>" when this cup, as a chained cup, changes or brings in another cup.
    eng::Ref<eng::Text> MyText;

    // The run score of the cup levels, shared by all cups. The level controller resets it; being
    // static it survives scene loads.
    static inline int score = 0;

    // _coffeeLevel := 6.6, AddedInBodyParts := false.
    void start() override;
    // The follow step, while following (ChainItem, in the chain's pass): close (delta time x 20,
    // at most all) of the distance to the leader's world position plus (0, _yOffSet, _zOffset) in
    // world axes.
    // Joins (through a chained cup, then from the character) and the gates, by the other's tag.
    void onTriggerEnter(eng::Collider& other) override;
    // The end of any contact stops every running FillWithCoffee of this cup.
    void onTriggerExit(eng::Collider& other) override;

    // FindIndex (ChainItem): for a cup that has just joined through another cup, follow the item
    // that joined just before this one, 1 unit along world z behind it.
    // Does nothing; available to a control.
    void Displaycoins();

    // One fill step per end of frame: raises the level by 1 up to 12.6, showing the coffee body
    // at that height from 8.6 on; ends one frame after the level has passed 12. Started by name.
    eng::Co FillWithCoffee();

    static void reflect(eng::TypeBuilder<Diamondpick>& t);

private:
    // Score step: score + 1, then this cup's label := "$:" + score.
    void raiseScore();
    // The look of a join on the cup that joined: a pop and a "+1".
    void welcome(eng::GameObject& joined);
    // The collider on the cup's own object (empty when it has none).
    eng::Ref<eng::Collider> ownCollider() const;
};

} // namespace chainrunner
