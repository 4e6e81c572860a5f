#pragma once
// What a rewarded video pays. Bound, in the entry scene, as the listener of the facade's
// onRewardedAdComplete, on the facade's kept object. The event carries nothing; the control that
// offered the video said what it is for (LevelContext::offer) just before showing it: the
// complete panel's video pays that level's award once more, once per level (a second one for
// the same level pays nothing), any other one a fixed amount. Coins are saved through the store
// at once; the labels that show the balance and the award hear it through the level's signals
// (coinsChanged, awardPaidAgain). Main thread.
#include "platform/component.h"

#include <cstdint>

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class RewardedBonus : public eng::Component {
public:
    int menuCoins = 100;     // granted by a video offered for coins (the main menu's)
    int awardMultiplier = 2; // a level's award is paid this many times in all

    void Grant();
    static void reflect(eng::TypeBuilder<RewardedBonus>& t);

private:
    std::uint64_t m_paidLevel = 0; // the level (its controller's object id) whose award was multiplied already
};

} // namespace chainrunner
