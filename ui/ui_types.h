#pragma once
// Registers the screen and menu component types with the engine (idempotent).
namespace chainrunner {
void registerUiTypes();
}
