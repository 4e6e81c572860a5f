#pragma once
// The finish, made readable and lively; presentation only.
//  - PodiumLabels (on the podium): writes each score band of the money stack on the top of
//    the step that holds the band's spots ("0", "1-24", "25+"), at start, from the stack's own
//    bands, so the labels always say what the stack will do.
//  - FinishShow (on the finish area): from the moment the finish view is on, the chain's cups
//    hop in a wave, again and again, until the panel opens; when the money pile comes to rest
//    on its step, the step's band flashes over it with a burst of gold.
// Game time. Main thread only.
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/handle.h"

#include <cstdint>
#include <glm/glm.hpp>
#include <string>

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class MoneyStacking;

// The text a band is labelled with: "7" for a single score, "25+" for an open top, else "1-24".
std::string bandLabel(int minRange, int maxRange);

class PodiumLabels : public eng::Component {
public:
    eng::Ref<MoneyStacking> stack;
    float height = 0.55f; // of the words, units
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    int openTop = 100000; // a band reaching this is written "N+"
    void start() override;
    // The label made for a step, by the step's name; empty when none.
    std::string labelOf(const std::string& stepName) const;
    static void reflect(eng::TypeBuilder<PodiumLabels>& t);
};

class FinishShow : public eng::Component {
public:
    eng::Ref<eng::GameObject> finishCamera;
    eng::Ref<MoneyStacking> stack;
    eng::Ref<PodiumLabels> labels;
    float wavePeriod = 1.6f;
    float waveStep = 0.05f; // seconds between neighbouring cups
    void start() override;
    void update() override;
    bool landed() const { return m_landed; }
    static void reflect(eng::TypeBuilder<FinishShow>& t);

private:
    float m_waveIn = 0.0f;
    bool m_on = false;
    glm::vec3 m_pileStart{0.0f}, m_pileLast{0.0f};
    float m_still = 0.0f;
    bool m_landed = false;
    std::uint32_t m_seed = 7;
};

} // namespace chainrunner
