#pragma once
// The money pile at the finish. When the runner reaches the finish it starts Money: 2.5 s of
// game time later the pile snaps back to where it stood at the start and moves to a spot of the
// first score band that holds the run score (read then, not at the finish), the spot drawn at
// random within the band. Which counter is the run score is the stack's scoreSource: the level
// controller's GameManager::score, which the jewels raise, or the cups' Diamondpick::score (a
// cup level leaves GameManager::score at 0, so reading it there would always pick the lowest
// band). Main thread only.
#include "platform/component.h"
#include "platform/coroutine.h"
#include "platform/game_object.h"
#include "platform/handle.h"

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

namespace eng {
class World;
template <class T> class RecordBuilder;
template <class T> class TypeBuilder;
} // namespace eng

namespace chainrunner {

class IA;

// The counter a money stack reads as the run score.
enum class ScoreSource : std::uint8_t {
    GameManager, // GameManager::inst->score, raised by the jewels
    Diamondpick, // the static Diamondpick::score, raised by the cups
};

// One score band of the money pile: the candidate spots and an inclusive score range.
struct CustomStackingS {
    std::vector<eng::Ref<eng::GameObject>> positions; // candidate target spots
    int minRange = 0;                                 // lowest score of the band, inclusive
    int maxRange = 0;                                 // highest score of the band, inclusive

    // True when minRange <= score <= maxRange.
    bool RangeIdentify(int score) const;
    // Draws a spot uniformly, writes its object's name to the log and returns its world position.
    // The band must have at least one spot (MoneyStacking checks before asking).
    glm::vec3 RandomPosition(eng::World& world) const;

    static void reflectRecord(eng::RecordBuilder<CustomStackingS>& r);
};

class MoneyStacking : public eng::Component {
public:
    // The money stack created last (set unconditionally on creation).
    static inline eng::Ref<MoneyStacking> instance;

    float stackingSpeed = 0;                      // duration of the pile's move, in seconds
    std::vector<CustomStackingS> customStackings; // score bands, tested in order
    eng::Ref<eng::GameObject> money;              // the pile that is moved
    eng::Ref<eng::GameObject> moneyParent;        // editor data only
    // Where the run score comes from: the jewels' counter unless the level says the cups'.
    ScoreSource scoreSource = ScoreSource::GameManager;

    void awake() override;
    // Remembers the pile's world position as its start.
    void start() override;

    // Starts Money on this component.
    void Stacking();
    // Puts the pile back at its start and sends it, over stackingSpeed seconds with the default
    // easing, to a spot of the first band holding the score. Logs the score and the band test
    // ("True"/"False") per band tried, then "currnetSTack<index>" and the spot's name. No band:
    // the pile stays at its start.
    void AnimationMoney();
    // The run score as scoreSource names it: GameManager::inst->score or Diamondpick::score.
    int runScore() const;

    static void reflect(eng::TypeBuilder<MoneyStacking>& t);

private:
    friend class IA; // the finish contact starts Money directly
    // Waits 2.5 s of game time, then AnimationMoney. Registered by name.
    eng::Co Money();

    glm::vec3 moneyStartPos{0.0f};                // the pile's world position at the start
    eng::WaitSeconds ws{0.05f};                   // unused
    std::vector<eng::Ref<eng::GameObject>> stack; // unused
};

} // namespace chainrunner
