#pragma once
// The hand-skin shop, a panel of the menu. One button per skin, numbered from 0 by its place in
// skinBtns; child 0 of a button is its selected mark, child 2 its locked cover. Owned skins are
// "Skins<n>" = 1 in the store (skin 0 always), the chosen one is "CurrentSkin", the price of skin
// n is skinPrices[n] coins. Tapping an owned skin selects it; tapping another opens the price
// dialog (with the skin's picture, when the dialog has pictures); buying takes the coins and
// unlocks the skin without selecting it. Main thread only.
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/handle.h"
#include "platform/ui.h"

#include <string>
#include <vector>

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class SkinsSelection : public eng::Component {
public:
    // The shop created last (last created wins).
    static inline eng::Ref<SkinsSelection> instance;

    std::vector<eng::Ref<eng::GameObject>> skinBtns;
    std::vector<int> skinPrices;
    int currentSkin = 0;
    eng::Ref<eng::GameObject> purchaseSkinDialogue;
    eng::Ref<eng::GameObject> notEnoughGemsDialogue;
    eng::Ref<eng::Text> purchaseSkinDialogueText; // the price alone
    // Optional: the price dialog's picture of each skin, by skin number. The dialog shows the
    // offered skin's picture and hides the others.
    std::vector<eng::Ref<eng::GameObject>> purchaseSkinPictures;

    // The store key of a skin: "Skins" and its number, no leading zeros ("Skins10").
    static std::string skinKey(int skinNo) { return "Skins" + std::to_string(skinNo); }

    void awake() override { instance = this; }
    // Unlocks, marks the stored skin, shows the coins on the menu's coin label.
    void start() override;

    // Skin 0 becomes owned if it is not; owned skins lose their locked cover.
    void UnlockSkins();
    // Selects an owned skin, or offers an unowned one in the price dialog.
    void SkinSelectOrBuyBtns(int skinNo);
    // Buys the offered skin when the coins cover its price, else opens the not-enough dialog.
    void BuySkinBtn();
    void SkinPurchaseDialogueCloseBtn();
    void CloseNotEnoughGemsDialogue();
    // Hides the selected mark of every skin button.
    void ResetSkinSelection();

    // The skin the price dialog offers.
    int offeredSkin() const { return currentPurchaseBtn; }

    static void reflect(eng::TypeBuilder<SkinsSelection>& t);

private:
    int currentPurchaseBtn = 0;
};

} // namespace chainrunner
