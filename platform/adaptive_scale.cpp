/*
 * Averages frame intervals in windows and turns each window's mean into a scale that steps down,
 * steps up or holds.
 */
#include "platform/adaptive_scale.h"

#include <algorithm>
#include <cmath>

namespace eng {

AdaptiveScale::AdaptiveScale(Settings settings) : m_s(settings), m_wait(settings.firstWaitSeconds) {
    m_s.minScale = std::clamp(m_s.minScale, 0.05f, 1.0f);
    m_s.window = std::max(m_s.window, 1);
}

float AdaptiveScale::frame(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0.0 || seconds > m_s.pauseAboveSeconds) {
        m_lastWasLong = false;
        return m_scale;
    }
    const bool longOne = seconds > m_s.hitchAboveSeconds;
    // A long interval after a normal one is dropped; a second one in a row counts.
    const bool lone = longOne && !m_lastWasLong;
    m_lastWasLong = longOne;
    if (lone) return m_scale;
    m_sum += seconds;
    if (++m_count < m_s.window) return m_scale;
    const double mean = m_sum / m_count;
    const double span = m_sum;
    m_sum = 0.0;
    m_count = 0;
    // With the default settings this is a mean above about 20.8 ms; about 18.3 ms or less counts
    // as on time.
    if (mean > m_s.budgetSeconds * m_s.slowFactor) {
        if (m_scale > m_s.minScale) {
            // A step up that did not hold makes the next try wait longer.
            if (m_lastWasUp) m_wait = std::min(m_wait * 2.0, m_s.maxWaitSeconds);
            m_scale = std::max(m_s.minScale, m_scale - m_s.downStep);
        }
        m_lastWasUp = false;
        m_onTime = 0.0;
    } else if (mean <= m_s.budgetSeconds * m_s.onTimeFactor) {
        // Adds the whole window's length, so 20 frames of 16 ms bring 0.32 s towards m_wait.
        m_onTime += span;
        if (m_scale < 1.0f && m_onTime >= m_wait) {
            m_scale = std::min(1.0f, m_scale + m_s.upStep);
            m_lastWasUp = true;
            m_onTime = 0.0;
        }
    } else {
        m_onTime = 0.0; // between on time and slow: hold
    }
    return m_scale;
}

} // namespace eng
