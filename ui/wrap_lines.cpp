/*
 * Estimates whether a label's text fits its box and, if not, swaps one space for a line break.
 * start measures the box, passes the numbers to wrap and writes back only a changed text,
 * enlarging the box if needed. Lengths are counted in characters, while break positions are byte
 * indexes.
 */
#include "ui/wrap_lines.h"

#include "platform/game_object.h"
#include "platform/reflection.h"
#include "platform/ui.h"

#include <algorithm>
#include <cstdlib>

namespace chainrunner {

namespace {

// Characters, not bytes: the continuation bytes of UTF-8 do not count.
std::size_t characters(const std::string& s, std::size_t from = 0, std::size_t to = std::string::npos) {
    to = std::min(to, s.size());
    std::size_t n = 0;
    for (std::size_t i = from; i < to; ++i)
        n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return n;
}

} // namespace

std::string WrapLines::wrap(const std::string& text, float width, float fontSize, float advance) {
    const std::size_t total = characters(text);
    // With advance 0.52 and font size 50, 40 characters count as 1040 pixels, so a box with 1000
    // free needs a break.
    if (text.find('\n') != std::string::npos || static_cast<float>(total) * advance * fontSize <= width) return text;
    // The longer of the two lines, were the break at the space at i.
    auto longer = [&](std::size_t i) { return std::max(characters(text, 0, i), characters(text, i + 1)); };
    // The punctuation break wins if its longer line exceeds the best one by at most 3 characters,
    // or total / 12 when that is more: 5 for 60 characters.
    std::size_t best = std::string::npos, bestPunct = std::string::npos;
    // Leaving out the first and last byte keeps both lines non-empty and text[i - 1] in range.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] != ' ') continue;
        if (best == std::string::npos || longer(i) < longer(best)) best = i;
        const char before = text[i - 1];
        if ((before == ':' || before == ';' || before == ',') &&
            (bestPunct == std::string::npos || longer(i) < longer(bestPunct)))
            bestPunct = i;
    }
    if (best == std::string::npos) return text;
    // A break after punctuation reads better, when it leaves the lines nearly as even.
    if (bestPunct != std::string::npos && longer(bestPunct) <= longer(best) + std::max<std::size_t>(3, total / 12))
        best = bestPunct;
    std::string out = text;
    out[best] = '\n';
    return out;
}

void WrapLines::start() {
    auto* label = gameObject().getComponent<eng::Text>();
    auto* rt = gameObject().getComponent<eng::RectTransform>();
    if (!label || !rt) return;
    const float width = rt->rect().max.x - rt->rect().min.x - 2.0f * margin;
    const std::string wrapped = wrap(label->text, width, label->fontSize, advance);
    if (wrapped == label->text) return;
    label->text = wrapped;
    // At font size 50 the defaults give 2 * 1.3 * 50 + 30 = 160; a larger size.y is kept.
    rt->size.y = std::max(rt->size.y, 2.0f * lineHeight * label->fontSize + padding);
}

void WrapLines::reflect(eng::TypeBuilder<WrapLines>& t) {
    t.field("advance", &WrapLines::advance);
    t.field("lineHeight", &WrapLines::lineHeight);
    t.field("padding", &WrapLines::padding);
    t.field("margin", &WrapLines::margin);
}

} // namespace chainrunner
