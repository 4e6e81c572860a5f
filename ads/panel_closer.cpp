/*
 * Switches off the referenced panel, or this component's own object if none was ever set; a panel
 * that was set but no longer exists changes nothing.
 */
#include "ads/panel_closer.h"

#include "platform/reflection.h"

namespace chainrunner {

void PanelCloser::Close() {
    if (eng::GameObject* p = panel.get())
        p->setActive(false);
    else if (panel.unset())
        gameObject().setActive(false);
}

void PanelCloser::reflect(eng::TypeBuilder<PanelCloser>& t) {
    t.field("panel", &PanelCloser::panel);
    t.op("Close", &PanelCloser::Close);
}

} // namespace chainrunner
