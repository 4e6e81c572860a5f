#pragma once
// What a rewarded video pays. Bound, in the entry scene, as the listener of the facade's
// onRewardedAdComplete, on the facade's kept object. The event carries nothing, so the bonus
// works out what the video was for: on a completed level (the video offered on its complete
// panel) it multiplies that level's award, once per level; anywhere else (the main menu's
// button) it grants a fixed amount. Coins are saved through the store at once. Main thread.
#include "platform/component.h"
#include "platform/handle.h"

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class GameManager;

class RewardedBonus : public eng::Component {
public:
    int menuCoins = 100;     // granted by a video watched outside a completed level
    int awardMultiplier = 2; // a level's award is paid this many times in all

    void Grant();
    static void reflect(eng::TypeBuilder<RewardedBonus>& t);

private:
    eng::Ref<GameManager> m_paidLevel; // the level whose award was multiplied already
};

} // namespace chainrunner
