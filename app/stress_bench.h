#pragma once

#include <string>

namespace chainrunner {

// A straight track along -z; the runner moves at 10 units per second of game time with `cups`
// cups already chained and `gates` "Tag" gates every 6 units from 10 units ahead. Prints the
// mean cost of a whole frame (physics, updates, scheduler; no drawing) over `frames` frames
// after a warm-up, and the trigger contacts delivered. Returns the exit status.
int runStressBench(int cups, int gates, int frames);

// Plays a real level with the autoplayer on the virtual clock and reports the mean cost of its
// frame logic, then (where a GL context can be had) the cost of drawing it at 720 x 1280 and
// 1080 x 1920, each against the 16.7 ms budget of 60 frames per second. A width and height above
// 0 draw at that size only. Returns the exit status.
int runLevelBench(const std::string& level, int width = 0, int height = 0);

} // namespace chainrunner
