#include "game/item_types.h"

#include "game/diamond_pickup.h"
#include "game/diamondpick.h"
#include "game/money_stacking.h"
#include "platform/reflection.h"

namespace chainrunner {

void registerItemTypes() {
    // registerType ignores a type that is already registered.
    eng::registerType<Diamondpick>("Diamondpick");
    eng::registerType<DiamondPickup>("DiamondPickup");
    eng::registerType<MoneyStacking>("MoneyStacking");
}

} // namespace chainrunner
