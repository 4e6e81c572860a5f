#include "game/diamond_pickup.h"

#include "audio/audio_script.h"
#include "game/chain_link.h"
#include "game/game_manager.h"
#include "game/ia.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/render_components.h"
#include "platform/tween.h"
#include "platform/world.h"
#include "ui/level_context.h"

#include <algorithm>
#include <string>

namespace chainrunner {

namespace {

// Switches a look on or off; an unset look is a fault of the jewel's editor data.
void show(const eng::Ref<eng::GameObject>& look, bool on) { look->setActive(on); }

AudioScript& cues() { return *AudioScript::instance; }
IA& runner() { return *IA::inst; }

// The vertical move of the water gates: the jewel's world y to `y` in half a second, linear.
void sink(eng::World& world, eng::GameObject& jewel, float y) {
    eng::TweenDesc move;
    move.duration = 0.5f;
    move.ease = eng::Ease::Linear;
    world.tweens().moveYTo(jewel, y, std::move(move));
}

} // namespace

void DiamondPickup::awake() { inst = this; }

void DiamondPickup::start() {
    resetForStart();
    gameManager = GameManager::inst;
}

GameManager* DiamondPickup::scoreKeeper() const { return gameManager.get(); }

eng::Ref<eng::Collider> DiamondPickup::ownCollider() const { return gameObject().getComponent<eng::Collider>(); }

void DiamondPickup::raiseScore(void (DiamondPickup::*between)()) {
    GameManager& keeper = *gameManager;
    ++keeper.score;
    if (between) (this->*between)();
    MyText->text = "$:" + std::to_string(keeper.score);
    levelContext(world()).scoreChanged.emit(keeper.score);
}

void DiamondPickup::switchOffRedDiamond() {
    // The object stays on: only its renderer goes, so whatever hangs below it keeps showing.
    redDiamond->getComponent<eng::MeshRenderer>()->setEnabled(false);
}

void DiamondPickup::lookReset() {
    switchOffRedDiamond();
    show(stone, false);
    show(roundshap, false);
    show(stones, false);
    show(DullDiamond, false);
    show(dull, false);
    show(blue, false);
}

void DiamondPickup::switchOffRingRenderer() {
    // The ring is usually still hidden when the blue gate comes, so its inactive parts count too.
    eng::MeshRenderer* renderer = Ring ? Ring->getComponentInChildren<eng::MeshRenderer>(true) : nullptr;
    if (!renderer) {
        world().log().writef("DiamondPickup: '{}' has no ring renderer to switch off", gameObject().path());
        return;
    }
    renderer->setEnabled(false);
}

void DiamondPickup::reportCut(bool mayFail) {
    ownCollider()->setEnabled(false);
    if (mayFail)
        runner().RemoveCups(&gameObject());
    else
        runner().RemoveCups2(&gameObject());
}

// Every row whose tag matches runs, in this order. The cut rows run the runner's cut at once;
// the jewel it destroys stays usable until the end of the phase, so those rows still read its
// position and play its cue.
void DiamondPickup::onTriggerEnter(eng::Collider& other) {
    eng::GameObject& otherObject = other.gameObject();
    const std::string& otherTag = otherObject.tag();

    // A chained jewel brings in a loose one: it joins at the end of the chain, whichever jewel
    // touched it. Every "Cup" of a jewel level is a jewel.
    if (otherTag == "Cup" && AddedInBodyParts) {
        DiamondPickup& loose = *eng::Ref<DiamondPickup>(otherObject.getComponent<DiamondPickup>());
        if (!loose.AddedInBodyParts) {
            bringIn(loose);
            raiseScore();
            cues().Handsound();
        }
    }

    // The character picks up the level's first jewel; later ones only join through the chain.
    if (otherTag == "Player" && !AddedInBodyParts && !runner().Once) joinFromPlayer();

    // Gates and cutting pieces act on chained jewels only. Nothing remembers a gate: passing it
    // again applies it again.
    if (!AddedInBodyParts) return;
    if (otherTag == "Coffee") {
        startCoroutine("FillWithCoffee");
    } else if (otherTag == "Hurdle") {
        reportCut(true);
        cues().Brokersound();
    } else if (otherTag == "hurdlespawn") {
        reportCut(false);
        world().instantiate(*sellspawn, transform().position(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        show(sellspawn, true);
        cues().tagsound();
    } else if (otherTag == "Box") {
        reportCut(false);
        cues().pickcup();
    } else if (otherTag == "stone") {
        show(stones, true);
        show(stone, false);
        show(roundshap, false);
        show(dull, false);
        raiseScore();
        cues().Coffeesound();
    } else if (otherTag == "blue") {
        show(bluering, false);
        switchOffRingRenderer();
        cues().Diamondsound();
        show(dull, true);
        show(stone, false);
        show(red, false);
        show(roundshap, false);
        show(stones, false);
        show(Rednacklace, false);
        raiseScore(&DiamondPickup::switchOffRedDiamond);
    } else if (otherTag == "handle") {
        cues().ZZerolife();
        show(spawn, true);
        show(stone, false);
        show(roundshap, true);
        raiseScore();
    } else if (otherTag == "vfx") {
        show(spawn_, true);
        cues().Coffeesound();
    } else if (otherTag == "ring") {
        cues().CapCup();
        show(Ring, true);
        lookReset();
        raiseScore();
        cues().pickcup();
    } else if (otherTag == "Nacklace") {
        cues().CapCup();
        show(Nacklace, true);
        lookReset();
        raiseScore();
        cues().pickcup();
    } else if (otherTag == "water") {
        show(DullDiamond, false);
        show(dull, false);
        sink(world(), gameObject(), -0.42f);
        show(red, true);
        show(blue, true);
        cues().Coffeefill();
    } else if (otherTag == "deepthWater") {
        show(DullDiamond, false);
        show(dull, false);
        show(blue, false);
        sink(world(), gameObject(), 0.06f);
        show(red, true);
        cues().Coffeefill();
    } else if (otherTag == "Cash") {
        // The pickup's first child stays where it is as an object of its own; the pickup goes.
        other.setEnabled(false);
        eng::GameObject& bill = otherObject.transform().child(0).gameObject();
        bill.setActive(true);
        bill.transform().setParent(nullptr);
        otherObject.setActive(false);
    }
}

void DiamondPickup::onTriggerExit(eng::Collider& /*other*/) { stopCoroutine("FillWithCoffee"); }

void DiamondPickup::Displaycoins() {}

eng::Co DiamondPickup::FillWithCoffee() { return fillWith(Diamond); }

void DiamondPickup::reflect(eng::TypeBuilder<DiamondPickup>& t) {
    t.state("_coffeeLevel", &DiamondPickup::_coffeeLevel);
    t.state("_zOffset", &DiamondPickup::_zOffset);
    t.state("_yOffSet", &DiamondPickup::_yOffSet);
    t.state("_myIndex", &DiamondPickup::_myIndex);
    t.state("_start", &DiamondPickup::_start);
    t.state("_transform", &DiamondPickup::_transform);
    t.state("m_trailHint", &DiamondPickup::m_trailHint);
    t.state("gameManager", &DiamondPickup::gameManager);
    t.stat("inst", &DiamondPickup::inst);
    t.field("stone", &DiamondPickup::stone);
    t.field("roundshap", &DiamondPickup::roundshap);
    t.field("Ring", &DiamondPickup::Ring);
    t.field("redDiamond", &DiamondPickup::redDiamond);
    t.field("DullDiamond", &DiamondPickup::DullDiamond);
    t.field("Diamond", &DiamondPickup::Diamond);
    t.field("AddedInBodyParts", &DiamondPickup::AddedInBodyParts);
    t.field("MyText", &DiamondPickup::MyText);
    t.field("stones", &DiamondPickup::stones);
    t.field("spawn", &DiamondPickup::spawn);
    t.field("sellspawn", &DiamondPickup::sellspawn);
    t.field("spawn_", &DiamondPickup::spawn_);
    t.field("blue", &DiamondPickup::blue);
    t.field("dull", &DiamondPickup::dull);
    t.field("red", &DiamondPickup::red);
    t.field("bluering", &DiamondPickup::bluering);
    t.field("Nacklace", &DiamondPickup::Nacklace);
    t.field("Rednacklace", &DiamondPickup::Rednacklace);
    t.op("FindIndex", &DiamondPickup::FindIndex);
    t.op("Displaycoins", &DiamondPickup::Displaycoins);
    t.seq("FillWithCoffee", &DiamondPickup::FillWithCoffee);
}

} // namespace chainrunner
