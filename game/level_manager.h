#pragma once
// The level registry, one per level scene: hands the runner the spline path of this level.
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/handle.h"
#include "platform/spline.h"

#include <vector>

namespace chainrunner {

class LevelManager : public eng::Component {
public:
    // The registry of the loaded level scene (first live one wins).
    static inline eng::Ref<LevelManager> instance;

    // Editor data only: the level played is chosen by loading its scene.
    std::vector<eng::Ref<eng::GameObject>> Levels;
    std::vector<eng::Ref<eng::SplinePath>> Splines;
    bool TestMode = false;
    int LevelToPlay = 0;

    // The path the runner follows in this scene; read by the runner before the first frame.
    eng::Ref<eng::SplinePath> SplineForThisLevel;

    void awake() override;

    static void reflect(eng::TypeBuilder<LevelManager>& t);
};

} // namespace chainrunner
