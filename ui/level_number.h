#pragma once
// The level title of a level scene when play has gone round past the last level. PLAY and the
// last level's NEXT lead round to the first scenes again while "LevelNo" keeps counting, so the
// scene of level 1 may be played as level 31: when the stored "LevelNo" lies past the last level
// and comes round to this scene, the label names the level being played ("LEVEL 31"), not the
// scene. Otherwise it leaves the label as the level file wrote it. Main thread only.
#include "platform/component.h"
#include "platform/handle.h"
#include "platform/ui.h"

#include <string>

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class LevelNumberLabel : public eng::Component {
public:
    eng::Ref<eng::Text> label;
    std::string prefix = "LEVEL ";

    void start() override;
    static void reflect(eng::TypeBuilder<LevelNumberLabel>& t);
};

} // namespace chainrunner
