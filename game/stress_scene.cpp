#include "game/stress_scene.h"

#include "game/diamondpick.h"
#include "game/game_manager.h"
#include "game/ia.h"
#include "game/level_manager.h"
#include "platform/physics.h"
#include "platform/spline.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <string>

namespace chainrunner {

StressScene buildStressScene(eng::World& w, int cups, int gates, int frames) {
    StressScene scene;
    // The track: a straight path along -z, long enough for the whole run.
    const float length = 20.0f + 10.0f * (static_cast<float>(frames) + 600.0f) / 60.0f;
    auto* path = w.createObject("Path")->addComponent<eng::SplinePath>();
    path->points = {{0, 0, 0}, {0, 0, -length}};
    path->rebuild();
    eng::GameObject* managers = w.createObject("Managers");
    auto* lm = managers->addComponent<LevelManager>();
    lm->SplineForThisLevel = path;
    // The level controller lets the runner steer; its scene-start step needs labels and hands
    // this bench does not build, so give it a label and two empty-skinned hands.
    auto* gm = managers->addComponent<GameManager>();
    gm->coinsdisplay = w.createObject("Coins")->addComponent<eng::Text>();
    for (int h = 0; h < 2; ++h) {
        eng::GameObject* hand = w.createObject("Hand" + std::to_string(h));
        w.createObject("Skin0", &hand->transform())->setActive(false);
        gm->hands.emplace_back(hand);
    }
    gm->StartGame = true;

    eng::GameObject* sliderObj = w.createObject("Slider");
    auto* slider = sliderObj->addComponent<eng::Slider>();
    slider->minValue = -2.5f;
    slider->maxValue = 2.5f;

    eng::GameObject* runner = w.createObject("Player");
    auto* follower = runner->addComponent<eng::SplineFollower>();
    follower->speed = 10.0f;
    eng::GameObject* holder = w.createObject("Holder", &runner->transform());
    holder->setTag("Player");
    auto* holderCol = holder->addComponent<eng::BoxCollider>();
    holderCol->size = {0.8f, 1.5f, 0.8f};
    eng::GameObject* picked = w.createObject("PickedCups");
    auto* ia = runner->addComponent<IA>();
    ia->PlayerHolderActual = holder;
    ia->PickedCups = picked;
    ia->PathFollower = follower;
    ia->_playerLRMovementSlider = slider;
    w.frame(1.0 / 60.0); // first-active steps: the follower gets its path
    follower->follow = true;

    // The chain: the first cup joins from the character, every next one through FindIndex, once
    // the cups have had their first-active step (which clears the joined flag).
    std::vector<Diamondpick*>& items = scene.cups;
    auto* scoreLabel = w.createObject("Score")->addComponent<eng::Text>();
    for (int i = 0; i < cups; ++i) {
        eng::GameObject* c = w.createObject("Cup" + std::to_string(i));
        c->setTag("Cup");
        c->transform().setPosition({0, 0.15f, static_cast<float>(i)});
        auto* col = c->addComponent<eng::BoxCollider>();
        col->isTrigger = true;
        col->size = glm::vec3(0.6f);
        auto* d = c->addComponent<Diamondpick>();
        d->CoffeeTag = w.createObject("CoffeeTag", &c->transform());
        d->CoffeeTag->setActive(false);
        d->MyText = scoreLabel;
        items.push_back(d);
    }
    w.frame(1.0 / 60.0);
    for (int i = 0; i < cups; ++i) {
        Diamondpick* d = items[static_cast<std::size_t>(i)];
        eng::GameObject* c = &d->gameObject();
        if (i == 0) {
            d->onTriggerEnter(*holderCol);
        } else {
            c->transform().setParent(&picked->transform());
            ia->Cups.emplace_back(c);
            d->AddedInBodyParts = true;
            d->FindIndex();
        }
    }
    for (int g = 0; g < gates; ++g) {
        eng::GameObject* gate = w.createObject("Gate" + std::to_string(g));
        scene.gates.push_back(gate);
        gate->setTag("Tag");
        gate->transform().setPosition({0, 0.5f, -10.0f - 6.0f * static_cast<float>(g)});
        auto* col = gate->addComponent<eng::BoxCollider>();
        col->isTrigger = true;
        col->size = {4.0f, 2.0f, 0.4f};
    }

    scene.runner = ia;
    scene.holder = holder;
    scene.holderCollider = holderCol;
    return scene;
}

} // namespace chainrunner
