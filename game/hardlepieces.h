#pragma once
// A hurdle piece of the track. It reacts to nothing, "stone" contacts included; it is kept so the
// level scenes can carry it.
#include "platform/component.h"

namespace chainrunner {

class hardlepieces : public eng::Component {};

} // namespace chainrunner
