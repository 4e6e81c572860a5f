/*
 * Binds the screen and menu component classes to the names the engine registers them under, in a
 * single call.
 */
#include "ui/ui_types.h"

#include "platform/reflection.h"
#include "ui/level_number.h"
#include "ui/level_selection.h"
#include "ui/panel_tween.h"
#include "ui/showcase_view.h"
#include "ui/skins_selection.h"
#include "ui/splash_screen.h"
#include "ui/wrap_lines.h"

namespace chainrunner {

void registerUiTypes() {
    // The string is independent of the class name, so renaming a class does not change its
    // registered name.
    eng::registerType<SplashScreen>("SplashScreen");
    eng::registerType<LevelSelection>("LevelSelection");
    eng::registerType<LvlSelections>("LvlSelections");
    eng::registerType<LevelNumberLabel>("LevelNumberLabel");
    eng::registerType<SkinsSelection>("SkinsSelection");
    eng::registerType<PanelTween>("PanelTween");
    eng::registerType<ShowcaseView>("ShowcaseView");
    eng::registerType<WrapLines>("WrapLines");
}

} // namespace chainrunner
