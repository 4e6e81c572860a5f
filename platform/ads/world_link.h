#pragma once
// Puts the ads SDK into a world's frame: the SDK reads the world's real clock and UTC clock,
// pumps and drains in step 5.2 and holds the frames that begin under a full-screen ad. Call once
// per world, before its first frame; unlink (or Runtime::reset plus an empty Host) before the
// world goes. Main thread.
namespace eng {
class World;
}

namespace adsdk {

void linkToWorld(eng::World& world);
void unlinkFromWorld(eng::World& world);

} // namespace adsdk
