#pragma once
// Tweens of a transform on game time: move (world position), vertical move (world y) and scale
// (local scale). Each has a duration, an easing curve, a start delay and a completion action.
// The start value is taken when the tween begins (after its delay); the target is reached
// exactly at the end. A tween whose object is destroyed ends quietly without its action.
// Several tweens on one transform all apply, in the order they were made.
// Default easing: Ease::OutQuad.
#include "platform/handle.h"

#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <vector>

namespace eng {

class GameObject;

enum class Ease : std::uint8_t {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InBounce,
    OutBounce,
    InOutBounce,
    InBack,
    OutBack,
    InOutBack,
};
constexpr Ease kDefaultEase = Ease::OutQuad;

// The curve value at t in [0, 1]; 0 at 0 and 1 at 1 for every curve.
float ease(Ease e, float t);
bool parseEase(const std::string& name, Ease& out);

struct TweenDesc {
    float duration = 1.0f;
    Ease ease = kDefaultEase;
    float delay = 0.0f;
    std::function<void()> onComplete;
};

class TweenSystem {
public:
    using Id = std::uint64_t;
    Id moveTo(GameObject& target, glm::vec3 worldPosition, TweenDesc desc);
    Id moveYTo(GameObject& target, float worldY, TweenDesc desc);
    Id scaleTo(GameObject& target, glm::vec3 localScale, TweenDesc desc);
    void kill(Id id);
    // Advances every tween by dt seconds of game time; completion actions run in here.
    void advance(float dt);
    std::size_t active() const { return m_tweens.size(); }

private:
    enum class Kind : std::uint8_t { Move, MoveY, Scale };
    struct Tween {
        Id id;
        Kind kind;
        Ref<GameObject> target;
        glm::vec3 from{0.0f}, to{0.0f};
        TweenDesc desc;
        float elapsed = 0; // includes the delay
        bool begun = false;
        bool dead = false;
    };
    Id add(Kind kind, GameObject& target, glm::vec3 to, TweenDesc desc);
    void apply(Tween& t, float k);
    std::vector<Tween> m_tweens;
    Id m_next = 1;
};

} // namespace eng
