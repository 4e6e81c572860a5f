#pragma once
// A control's way to close a dialog: Close() switches `panel` (its own object when unset) off.
// The facade shows the privacy dialog but has no operation to hide it. Main thread.
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/handle.h"

namespace eng {
template <class T> class TypeBuilder;
}

namespace chainrunner {

class PanelCloser : public eng::Component {
public:
    eng::Ref<eng::GameObject> panel;
    void Close();
    static void reflect(eng::TypeBuilder<PanelCloser>& t);
};

} // namespace chainrunner
