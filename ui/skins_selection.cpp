/*
 * Runs the skin shop: a press on a skin's button either selects an owned skin or opens the
 * purchase dialogue for a locked one. The pressed number is kept in currentPurchaseBtn, which
 * BuySkinBtn reads when the player confirms. Ownership, the chosen skin and the coins live in the
 * preferences, with one key per skin whose value 1 means owned. On each button, child 0 marks the
 * selected skin and child 2 is the lock overlay, so the buttons in the scene must keep that child
 * order.
 */
#include "ui/skins_selection.h"

#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/world.h"
#include "ui/level_control.h"
#include "ui/main_manu.h"

#include <algorithm>
#include <cstdint>

namespace chainrunner {

namespace {
eng::GameObject& childOf(const eng::Ref<eng::GameObject>& button, std::size_t index) {
    return button->transform().child(index).gameObject();
}
} // namespace

void SkinsSelection::start() {
    UnlockSkins();
    eng::Prefs& prefs = world().prefs();
    currentSkin = prefs.getInt("CurrentSkin");
    // Checked before the value is used as an index. The cast is reached only for a number that is
    // not negative, so it cannot wrap.
    if (currentSkin < 0 || static_cast<std::size_t>(currentSkin) >= skinBtns.size()) {
        world().log().writef("Stored CurrentSkin {} is not one of the {} skins: choosing skin 0", currentSkin,
                             skinBtns.size());
        currentSkin = 0;
        prefs.setInt("CurrentSkin", 0);
    }
    childOf(skinBtns.at(static_cast<std::size_t>(currentSkin)), 0).setActive(true);
    currentPurchaseBtn = 0;
    // Needs a menu with a coin label in the scene; MainManu::awake is what registers it.
    MainManu::inst->coinstext->text = std::to_string(prefs.getInt("coins"));
}

void SkinsSelection::UnlockSkins() {
    eng::Prefs& prefs = world().prefs();
    // Skin 0 is given to the player, so there is an owned skin to fall back on when the stored
    // choice is invalid.
    if (prefs.getInt(skinKey(0)) == 0) prefs.setInt(skinKey(0), 1);
    for (std::size_t n = 0; n < skinBtns.size(); ++n)
        if (prefs.getInt(skinKey(static_cast<int>(n))) == 1) childOf(skinBtns[n], 2).setActive(false);
}

void SkinsSelection::SkinSelectOrBuyBtns(int skinNo) {
    eng::Prefs& prefs = world().prefs();
    if (prefs.getInt(skinKey(skinNo)) == 1) {
        currentSkin = skinNo;
        prefs.setInt("CurrentSkin", skinNo);
        // Every mark is cleared before the new one is set, which keeps a single skin marked
        // without tracking the previous one.
        ResetSkinSelection();
        childOf(skinBtns.at(static_cast<std::size_t>(skinNo)), 0).setActive(true);
        return;
    }
    currentPurchaseBtn = skinNo;
    purchaseSkinDialogueText->text.clear();
    // at() throws for a skin without a price, before the dialogue is shown.
    purchaseSkinDialogueText->text += std::to_string(skinPrices.at(static_cast<std::size_t>(skinNo)));
    // Shows the picture of this skin and hides the others; empty slots in the list are allowed.
    for (std::size_t n = 0; n < purchaseSkinPictures.size(); ++n)
        if (purchaseSkinPictures[n]) purchaseSkinPictures[n]->setActive(n == static_cast<std::size_t>(skinNo));
    purchaseSkinDialogue->setActive(true);
}

void SkinsSelection::BuySkinBtn() {
    eng::Prefs& prefs = world().prefs();
    const auto n = static_cast<std::size_t>(currentPurchaseBtn);
    const int price = skinPrices.at(n);
    // A balance equal to the price is enough: 500 coins buy a skin that costs 500.
    if (prefs.getInt("coins") < price) {
        purchaseSkinDialogue->setActive(false);
        notEnoughGemsDialogue->setActive(true);
        return;
    }
    // This lookup and the price lookup above both throw on a bad number, so they come before any
    // coins are taken. Buying removes the lock but does not select the skin; that takes another
    // press on its button.
    childOf(skinBtns.at(n), 2).setActive(false);
    // The payment and the skin are one purchase: a crash between them must not take the coins
    // and leave the skin locked.
    prefs.transaction([&] {
        // Negated in 64 bits because the lowest int has no positive counterpart: a price of 300
        // adds -300, while a price of INT32_MIN would give 2147483648 and is clamped to
        // 2147483647.
        prefs.addInt("coins", static_cast<std::int32_t>(
                                  std::clamp<std::int64_t>(-static_cast<std::int64_t>(price), INT32_MIN, INT32_MAX)));
        prefs.setInt(skinKey(currentPurchaseBtn), 1);
    });
    // The balance on screen follows the purchase: the level's coin label when a level controller
    // is live, and the menu's when the shop sits in a menu (where no level controller exists).
    const int coins = prefs.getInt("coins");
    if (LevelControl* level = MainManu::levelControl; level && level->hasLevelController()) level->showCoins(coins);
    // Unlike start, this tolerates a missing menu or label, as the purchase is already stored by
    // now.
    if (MainManu* menu = MainManu::inst.get(); menu && menu->coinstext) menu->coinstext->text = std::to_string(coins);
    purchaseSkinDialogue->setActive(false);
}

void SkinsSelection::SkinPurchaseDialogueCloseBtn() { purchaseSkinDialogue->setActive(false); }

void SkinsSelection::CloseNotEnoughGemsDialogue() { notEnoughGemsDialogue->setActive(false); }

// Clears only the marks on the buttons; currentSkin and the stored choice stay as they are.
void SkinsSelection::ResetSkinSelection() {
    for (const auto& b : skinBtns)
        childOf(b, 0).setActive(false);
}

void SkinsSelection::reflect(eng::TypeBuilder<SkinsSelection>& t) {
    t.state("currentPurchaseBtn", &SkinsSelection::currentPurchaseBtn);
    t.stat("instance", &SkinsSelection::instance);
    t.field("skinBtns", &SkinsSelection::skinBtns);
    t.field("skinPrices", &SkinsSelection::skinPrices);
    t.field("currentSkin", &SkinsSelection::currentSkin);
    t.field("purchaseSkinDialogue", &SkinsSelection::purchaseSkinDialogue);
    t.field("notEnoughGemsDialogue", &SkinsSelection::notEnoughGemsDialogue);
    t.field("purchaseSkinDialogueText", &SkinsSelection::purchaseSkinDialogueText);
    t.field("purchaseSkinPictures", &SkinsSelection::purchaseSkinPictures);
    t.op("UnlockSkins", &SkinsSelection::UnlockSkins);
    t.op("SkinSelectOrBuyBtns", &SkinsSelection::SkinSelectOrBuyBtns);
    t.op("BuySkinBtn", &SkinsSelection::BuySkinBtn);
    t.op("SkinPurchaseDialogueCloseBtn", &SkinsSelection::SkinPurchaseDialogueCloseBtn);
    t.op("CloseNotEnoughGemsDialogue", &SkinsSelection::CloseNotEnoughGemsDialogue);
    t.op("ResetSkinSelection", &SkinsSelection::ResetSkinSelection);
}

} // namespace chainrunner
