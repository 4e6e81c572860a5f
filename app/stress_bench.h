#pragma once

namespace chainrunner {

// A straight track along -z; the runner moves at 10 units per second of game time with `cups`
// cups already chained and `gates` "Tag" gates every 6 units from 10 units ahead. Prints the
// mean cost of a whole frame (physics, updates, scheduler; no drawing) over `frames` frames
// after a warm-up, and the trigger contacts delivered. Returns the exit status.
int runStressBench(int cups, int gates, int frames);

} // namespace chainrunner
