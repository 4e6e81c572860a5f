#pragma once
// Two lines for a label whose text is too long for its box: a level's start tip is one sentence
// written for the level, and a long one ran off both sides of a phone. At start, when the text
// (on one line, without a line break of its own) would be wider than the box, the space nearest
// the middle becomes a line break (a space after a colon, semicolon or comma is preferred when it
// lies nearly as near), and the box grows downward to hold both lines. Widths are estimated from
// the font size: `advance` is the mean width of a character as a share of it, which for the
// display face's lower-case sentences is about a half. Looks only; main thread.
#include "platform/component.h"

#include <string>

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class WrapLines : public eng::Component {
public:
    float advance = 0.52f;   // mean character width, share of the font size
    float lineHeight = 1.3f; // a line's height, share of the font size
    float padding = 30.0f;   // canvas pixels the box keeps above and below the lines together
    float margin = 40.0f;    // canvas pixels kept free at each end of a line

    void start() override;
    // The text broken into at most two lines for a box `width` canvas pixels wide at `fontSize`
    // (unchanged when it fits, already has a line break or has no space to break at).
    static std::string wrap(const std::string& text, float width, float fontSize, float advance);
    static void reflect(eng::TypeBuilder<WrapLines>& t);
};

} // namespace chainrunner
