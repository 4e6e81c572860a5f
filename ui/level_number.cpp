/*
 * Retitles a numbered scene once the stored level number has passed the last one: start checks the
 * label and scene name, counts the numbered scenes, then compares.
 */
#include "ui/level_number.h"

#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/world.h"

#include <algorithm>

namespace chainrunner {

namespace {

bool isNumber(const std::string& s) {
    // At most eight digits, so std::stoi in start cannot overflow an int.
    return !s.empty() && s.size() < 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

void LevelNumberLabel::start() {
    const std::string& scene = world().scenes().activeScene().name;
    if (!label || !isNumber(scene)) return;
    int levels = 0;
    for (const auto& s : world().scenes().buildList())
        if (isNumber(s.name)) ++levels;
    const int levelNo = world().prefs().getInt("LevelNo");
    // With 30 level scenes and LevelNo 30, 30 % 30 is 0, so scene "1" reads LEVEL 31. Testing
    // levels > 0 first keeps the modulo from dividing by zero.
    if (levels > 0 && levelNo >= levels && levelNo % levels == std::stoi(scene) - 1)
        label->text = prefix + std::to_string(static_cast<long long>(levelNo) + 1);
}

void LevelNumberLabel::reflect(eng::TypeBuilder<LevelNumberLabel>& t) {
    t.field("label", &LevelNumberLabel::label);
    t.field("prefix", &LevelNumberLabel::prefix);
}

} // namespace chainrunner
