#pragma once
// The in-level heads-up display and the win panel's show, all presentation: nothing here
// writes a label that the game logic writes, or any game state.
//  - HudBump: a label that swells for a moment when the level says its number changed: the run
//    score by default, with `chain` set the chain's length (and it shows the length), with
//    `coins` set a track coin reaching the counter (and `tally` counts the coins landed; the
//    coins fly to `landing`).
//  - LevelProgress: a bar whose fill follows the runner's distance along the path up to the
//    finish line.
//  - WinPanelShow: when the level-complete panel opens, the card slides up, the award counts up
//    in its own label (the award label that the level flow writes keeps the plain number) and
//    the items kept and the run score (the counter the money stack reads) are shown. When a
//    rewarded video pays the award again, it counts up to the new award and its `bonus` button
//    goes (it pays once).
//  - SoundStateLabel: a sound control's label that says whether sound is on, and tints its
//    button to match.
//  - ItemKindLook: an icon that shows what the level's chain is made of: its jewel look in a
//    jewel level, its cup look otherwise.
// Main thread only; all timing is on real frame time of the UI (the panels animate while the
// game is paused too, except the progress bar, which follows the game).
#include "platform/component.h"
#include "platform/handle.h"
#include "platform/signal.h"
#include "platform/ui.h"

#include <glm/glm.hpp>
#include <string>
#include <vector>

namespace chainrunner {

class HudBump : public eng::Component {
public:
    float amount = 0.22f; // font-size fraction at the peak
    float duration = 0.25f;
    bool coins = false;
    bool chain = false;
    eng::Ref<eng::Text> tally;
    // With `coins`: where the track coins land (LevelContext::coinCounter), at its centre.
    eng::Ref<eng::RectTransform> landing;
    void start() override;
    void update() override;
    static void reflect(eng::TypeBuilder<HudBump>& t);

private:
    void bump() { m_left = duration; }
    float m_baseSize = 0.0f;
    float m_left = 0.0f;
    int m_arrivals = 0;
    eng::Connection m_heard;
};

class LevelProgress : public eng::Component {
public:
    eng::Ref<eng::RectTransform> fill;   // anchored left; its right anchor follows the progress
    eng::Ref<eng::RectTransform> marker; // optional: rides the fill's end
    void start() override;
    void update() override;
    float progress() const { return m_progress; }
    static void reflect(eng::TypeBuilder<LevelProgress>& t);

private:
    float m_finishDistance = 0.0f;
    float m_progress = 0.0f;
};

class WinPanelShow : public eng::Component {
public:
    eng::Ref<eng::Text> award; // the label the level flow writes
    eng::Ref<eng::Text> shown; // counts up to the award
    eng::Ref<eng::Text> cups;  // cupsText + the chain's length
    eng::Ref<eng::Text> score; // "SCORE  " + the run score the money stack reads
    std::string cupsText = "CUPS KEPT  ";
    eng::Ref<eng::RectTransform> card;
    eng::Ref<eng::GameObject> bonus; // the "pay the award again" video button
    float countTime = 1.1f;
    float slideTime = 0.35f;
    void awake() override;
    void onEnable() override;
    void update() override;
    static void reflect(eng::TypeBuilder<WinPanelShow>& t);

private:
    // Starts the slide and the count toward `target`.
    void show(int target);
    float m_age = 0.0f;
    int m_target = 0;
    int m_from = 0; // the count starts here (0, or the award before a video paid it again)
    glm::vec2 m_cardOffset{0.0f};
    bool m_based = false;
    eng::Connection m_awardHeard;
};

class SoundStateLabel : public eng::Component {
public:
    std::string onText = "SOUND: ON";
    std::string offText = "SOUND: OFF";
    eng::Ref<eng::Image> button;
    glm::vec4 onColor{0.3f, 0.78f, 0.45f, 1.0f};
    glm::vec4 offColor{0.6f, 0.62f, 0.7f, 1.0f};
    void update() override;
    static void reflect(eng::TypeBuilder<SoundStateLabel>& t);
};

// The level's kind is the finish money stack's: it counts the jewels' score (the level
// controller's) in a jewel level and the cups' otherwise. Without a live money stack (no level)
// the cup look stays.
class ItemKindLook : public eng::Component {
public:
    std::vector<eng::Ref<eng::GameObject>> cupLook;
    std::vector<eng::Ref<eng::GameObject>> jewelLook;
    void start() override;
    bool jewels() const { return m_jewels; }
    static void reflect(eng::TypeBuilder<ItemKindLook>& t);

private:
    bool m_jewels = false;
};

void registerHudTypes();

} // namespace chainrunner
