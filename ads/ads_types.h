#pragma once
// Registers the advertising components with the engine's reflection (scene files name them).
namespace chainrunner {

void registerAdsTypes();

} // namespace chainrunner
