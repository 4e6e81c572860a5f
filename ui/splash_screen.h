#pragma once
// Waits timetoLoad seconds of game time after it starts, then loads sceneToLoad in the background
// and polls the load once per frame until the new scene replaces this one. It serves the splash
// scene (isSplsh: it also asks the ad facade for the first interstitial and a bottom banner) and
// every loading panel: a hidden object whose first showing starts the component, so a panel
// loads only the first time it is shown. The name is read when the load begins, not when the
// panel is shown. Main thread only.
#include "platform/component.h"
#include "platform/coroutine.h"
#include "platform/handle.h"
#include "platform/ui.h"

#include <memory>
#include <string>

namespace eng {
struct AsyncLoad;
template <class T> class TypeBuilder;
} // namespace eng

namespace chainrunner {

class SplashScreen : public eng::Component {
public:
    std::string sceneToLoad;         // read when the load begins
    float timetoLoad = 0;            // seconds between the start and the beginning of the load
    eng::Ref<eng::Image> loadingBar; // optional: its right anchor follows the load's progress
    bool isSplsh = false;            // the splash scene's instance asks for the first ads

    // Time scale 1.
    void awake() override;
    // First ads (splash only), time scale 1, the screen never sleeps, LoadSplash scheduled.
    void start() override;
    // Moves the loading bar with the load's progress (0 until the load has begun).
    void update() override;

    // Delayed call by name, timetoLoad seconds after the start: starts the LoadScene sequence.
    void LoadSplash();
    // Begins the asynchronous load of sceneToLoad and waits one frame at a time until it is
    // done. A scene that cannot be loaded ends the sequence and leaves the panel up.
    eng::Co LoadScene();

    // The running load, or nullptr before it has begun.
    const std::shared_ptr<eng::AsyncLoad>& loading() const { return m_load; }

    static void reflect(eng::TypeBuilder<SplashScreen>& t);

private:
    void showProgress(float fraction);
    std::shared_ptr<eng::AsyncLoad> m_load;
};

} // namespace chainrunner
