#pragma once
// Keeps drawing within the frame budget by choosing the 3D scene's resolution (GlRenderer::
// setSceneScale) from the intervals between frames: when frames come late the scene is drawn
// smaller, a step at a time down to a floor; when they have been on time for a while it tries a
// step larger again, waiting longer after each step that had to be taken back, so it settles
// rather than swings. The UI is not affected (it is always drawn at full resolution).
//
// A lone long interval (a loading hitch) says nothing about drawing and is ignored; so is any
// interval above a second (a hidden tab, a minimised window). Long intervals in a row are a device
// drawing at a few frames a second, and count. Pure logic, no GL; any thread.
namespace eng {

class AdaptiveScale {
public:
    struct Settings {
        double budgetSeconds = 1.0 / 60.0; // the frame interval to keep
        float minScale = 0.6f;             // below this the picture would look soft
        float downStep = 0.1f;
        float upStep = 0.05f;
        int window = 20;               // frames averaged before a decision
        double slowFactor = 1.25;      // a window slower than this times the budget steps down
        double onTimeFactor = 1.1;     // windows within this times the budget count as on time
        double firstWaitSeconds = 2.0; // on time this long before a step up; doubles after each step back
        double maxWaitSeconds = 30.0;
        double hitchAboveSeconds = 0.25; // a longer interval counts only when the one before was long too
        double pauseAboveSeconds = 1.0;  // a longer interval never counts
    };

    AdaptiveScale() : AdaptiveScale(Settings{}) {}
    explicit AdaptiveScale(Settings settings);

    // One frame's interval in seconds; returns the scale for the next frame (minScale to 1).
    float frame(double seconds);
    float scale() const { return m_scale; }

private:
    Settings m_s;
    float m_scale = 1.0f;
    double m_sum = 0.0;
    int m_count = 0;
    double m_onTime = 0.0; // seconds of on-time windows in a row
    double m_wait;         // on-time seconds needed before the next step up
    bool m_lastWasUp = false;
    bool m_lastWasLong = false; // the last interval was above hitchAboveSeconds
};

} // namespace eng
