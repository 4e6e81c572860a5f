#pragma once
// The finish, made readable and lively; presentation only.
//  - PodiumLabels (on the podium): lays the podium out in its style (stairs, towers or a tiered
//    cake; "auto" picks it from the level's theme, that is its ground), puts each step's money
//    spot at the back of its top and writes each score band of the money stack on the front of
//    the top of the step that holds the band's spots ("0", "1-24", "25+"), at start, from the
//    stack's own bands, so the labels always say what the stack will do.
//  - FinishShow (on the finish area): from the moment the finish view is on, the chain's items
//    pour one after another into the money pile, which grows with each one to a size set by the
//    run score (the top band's size at its lowest score); the items still waiting hop in a wave.
//    When the pile comes to rest on its step, the step's label lights up with a burst of gold.
//  - BalanceCountUp (on a label of the level-complete panel): the coin balance taking the award
//    in, once the panel has counted the award up.
// Game time, but the panel's count on the UI's own time. Main thread only.
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/handle.h"
#include "platform/reflection.h"

#include <cstdint>
#include <glm/glm.hpp>
#include <string>
#include <vector>

namespace eng {
class Text;
} // namespace eng

namespace chainrunner {

// The podium's look; Auto takes it from the level's theme.
enum class PodiumStyle : std::uint8_t { Auto, Stairs, Towers, Cake };

} // namespace chainrunner

namespace eng {
// "auto", "stairs", "towers" or "cake" in a scene file; anything else fails the file.
template <> struct Codec<chainrunner::PodiumStyle> {
    static void read(const Json& j, chainrunner::PodiumStyle& v, LoadContext& c);
    static Json write(const chainrunner::PodiumStyle& v);
};
} // namespace eng

namespace chainrunner {

class MoneyStacking;

// The text a band is labelled with: "7" for a single score, "25+" for an open top, else "1-24".
std::string bandLabel(int minRange, int maxRange);

// The podium's look: "stairs" (wide steps rising away from the line), "towers" (columns of
// rising height, left and right in turn), "cake" (round tiers narrowing as they rise).
std::string podiumStyleForGround(const std::string& groundMaterial);

class PodiumLabels : public eng::Component {
public:
    eng::Ref<MoneyStacking> stack;
    float height = 0.55f; // of the words, units
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    glm::vec4 litColor{1.0f, 0.84f, 0.2f, 1.0f}; // the label of the step the pile landed on
    glm::vec4 plateColor{0.12f, 0.1f, 0.22f, 1.0f};
    int openTop = 100000;                  // a band reaching this is written "N+"
    PodiumStyle style = PodiumStyle::Auto; // "auto" in a scene file takes it from the theme
    void start() override;
    // The label made for a step, by the step's name; empty when none.
    std::string labelOf(const std::string& stepName) const;
    // The style laid out ("auto" resolved).
    const std::string& styleUsed() const { return m_style; }
    // How many times its own size the money pile may grow and still fit its part of a top.
    float room() const { return m_room; }
    // Lights the label of a step (the one the pile landed on).
    void light(const std::string& stepName);
    static void reflect(eng::TypeBuilder<PodiumLabels>& t);

private:
    void layOut();
    std::string m_style;
    float m_room = 2.0f;
};

class FinishShow : public eng::Component {
public:
    eng::Ref<eng::GameObject> finishCamera;
    eng::Ref<MoneyStacking> stack;
    eng::Ref<PodiumLabels> labels;
    float wavePeriod = 1.6f;
    float waveStep = 0.05f;   // seconds between neighbouring cups
    float pourStart = 0.35f;  // after the finish view comes on
    float pourTime = 1.4f;    // the last item leaves this long after the first
    float flightTime = 0.55f; // of each item, in an arc into the pile
    float growth = 1.45f;     // at the top band the pile is this much taller than it is wide
    void start() override;
    void update() override;
    bool landed() const { return m_landed; }
    int poured() const { return m_poured; }
    // The pile's scale for a score: 1 at 0, as wide as its step allows and `growth` times as
    // tall from the top band's lowest score on.
    glm::vec3 pileScaleFor(int score) const;
    static void reflect(eng::TypeBuilder<FinishShow>& t);

private:
    void pour(float dt);
    struct Flight {
        eng::Ref<eng::GameObject> copy;
        glm::vec3 from{0.0f};
        float age = 0.0f;
    };
    float m_t = 0.0f;
    int m_launched = 0, m_poured = 0, m_total = 0;
    std::vector<Flight> m_flights;
    glm::vec3 m_pileScale0{1.0f};
    glm::vec3 m_grow{1.0f};
    float m_waveIn = 0.0f;
    bool m_on = false;
    glm::vec3 m_pileStart{0.0f}, m_pileLast{0.0f};
    float m_still = 0.0f;
    bool m_landed = false;
    std::uint32_t m_seed = 7;
};

// Shows `prefix` and the coin balance. When its object comes on (with the level-complete panel)
// it starts from the balance before the award (`award` holds the number the level flow wrote,
// which the store has already taken in) and, `delay` seconds later, counts up to the stored
// balance over `time` seconds; when the award changes later (a video paying it again) it counts
// on from where it is to the new balance.
class BalanceCountUp : public eng::Component {
public:
    eng::Ref<eng::Text> award;
    std::string prefix = "BALANCE  ";
    float delay = 1.45f;
    float time = 0.5f;
    void onEnable() override;
    void update() override;
    static void reflect(eng::TypeBuilder<BalanceCountUp>& t);

private:
    int awardNow() const;
    int m_from = 0, m_to = 0, m_shown = 0;
    float m_age = 0.0f;
    int m_award = 0;
};

} // namespace chainrunner
