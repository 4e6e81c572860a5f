#include "game/diamondpick.h"

#include "game/chain_link.h"
#include "game/effects.h"
#include "game/ia.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/world.h"
#include "ui/level_context.h"

#include <algorithm>
#include <string>

namespace chainrunner {

namespace {

// Switches a look on or off; an unset look is a fault of the cup's editor data.
void show(const eng::Ref<eng::GameObject>& look, bool on) { look->setActive(on); }

} // namespace

void Diamondpick::start() { resetForStart(); }

eng::Ref<eng::Collider> Diamondpick::ownCollider() const { return gameObject().getComponent<eng::Collider>(); }

void Diamondpick::welcome(eng::GameObject& joined) {
    // A joining cup pops and a "+1" rises over it; nothing here touches the chain.
    Squash::on(joined).pop(0.45f);
    spawnPopup(world(), joined.transform().position() + glm::vec3(0, 1.3f, 0), "+1", glm::vec4(0.45f, 1.0f, 0.3f, 1.0f),
               0.7f);
}

void Diamondpick::raiseScore() {
    ++score;
    MyText->text = "$:" + std::to_string(score);
    levelContext(world()).scoreChanged.emit(score);
}

void Diamondpick::onTriggerEnter(eng::Collider& other) {
    eng::GameObject& otherObject = other.gameObject();
    const std::string& otherTag = otherObject.tag();
    // The runner is looked up only by the reactions that need it.
    auto runner = []() -> IA& { return *IA::inst; };

    // A chained cup brings in a loose one: it joins at the end of the chain, whichever cup touched it.
    if (otherTag == "Cup") {
        Diamondpick* loose = otherObject.getComponent<Diamondpick>();
        if (loose && !loose->AddedInBodyParts && AddedInBodyParts) {
            bringIn(*loose);
            raiseScore();
            welcome(otherObject);
        }
    }

    // The character picks up the level's first cup; later cups only join through the chain.
    if (otherTag == "Player" && !AddedInBodyParts && !runner().Once) {
        joinFromPlayer();
        welcome(gameObject());
    }

    // Gates act on chained cups only. Nothing remembers a gate: passing it again applies it again.
    if (!AddedInBodyParts) return;
    if (otherTag == "Coffee") {
        startCoroutine("FillWithCoffee");
    } else if (otherTag == "Fill") {
        show(coffeeclr, true);
        raiseScore();
    } else if (otherTag == "Hurdle") {
        // Off first, so the cup reports once even when the runner admits no cut this frame.
        ownCollider()->setEnabled(false);
        runner().RemoveCups(&gameObject());
    } else if (otherTag == "Hurdle2") {
        ownCollider()->setEnabled(false);
        runner().RemoveCups2(&gameObject());
    } else if (otherTag == "CoffeeCap") {
        show(Cap, true);
        show(CapParticles, true);
        show(coffeecream, false);
        show(chocolt, false);
        raiseScore();
    } else if (otherTag == "Tag") {
        show(CoffeeTag, true);
        raiseScore();
    } else if (otherTag == "cream") {
        show(coffeecream, true);
        raiseScore();
    } else if (otherTag == "chocolt") {
        show(chocolt, true);
        raiseScore();
    } else if (otherTag == "pinkcap") {
        show(pinkcap, true);
        show(coffeecream, false);
        raiseScore();
    } else if (otherTag == "tagchocolt") {
        show(tag, true);
        show(CoffeeTag, false);
        raiseScore();
    } else if (otherTag == "Cash") {
        // The pickup's first child stays where it is as an object of its own; the pickup goes.
        other.setEnabled(false);
        eng::GameObject& bill = otherObject.transform().child(0).gameObject();
        bill.setActive(true);
        bill.transform().setParent(nullptr);
        otherObject.setActive(false);
    }
}

void Diamondpick::onTriggerExit(eng::Collider& /*other*/) { stopCoroutine("FillWithCoffee"); }

void Diamondpick::Displaycoins() {}

eng::Co Diamondpick::FillWithCoffee() { return fillWith(Coffee); }

void Diamondpick::reflect(eng::TypeBuilder<Diamondpick>& t) {
    t.stat("score", &Diamondpick::score);
    t.state("_coffeeLevel", &Diamondpick::_coffeeLevel);
    t.state("_zOffset", &Diamondpick::_zOffset);
    t.state("_yOffSet", &Diamondpick::_yOffSet);
    t.state("_myIndex", &Diamondpick::_myIndex);
    t.state("_start", &Diamondpick::_start);
    t.state("_transform", &Diamondpick::_transform);
    t.state("m_trailHint", &Diamondpick::m_trailHint);
    t.field("Cap", &Diamondpick::Cap);
    t.field("CapParticles", &Diamondpick::CapParticles);
    t.field("coffeeclr", &Diamondpick::coffeeclr);
    t.field("CoffeeTag", &Diamondpick::CoffeeTag);
    t.field("coffeecream", &Diamondpick::coffeecream);
    t.field("chocolt", &Diamondpick::chocolt);
    t.field("pinkcap", &Diamondpick::pinkcap);
    t.field("tag", &Diamondpick::tag);
    t.field("Coffee", &Diamondpick::Coffee);
    t.field("AddedInBodyParts", &Diamondpick::AddedInBodyParts);
    t.field("MyText", &Diamondpick::MyText);
    t.op("FindIndex", &Diamondpick::FindIndex);
    t.op("Displaycoins", &Diamondpick::Displaycoins);
    t.seq("FillWithCoffee", &Diamondpick::FillWithCoffee);
}

} // namespace chainrunner
