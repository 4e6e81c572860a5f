"""The centre line of a level's road, built from segments, and the placing of objects on it.

A road is a list of segments, driven in order from the start line (s = 0) on:

    ("straight", LENGTH)            straight ahead
    ("bend", DEGREES, RADIUS)       a round bend of that radius; positive DEGREES turn to the
                                    runner's right (toward -x of the level file), negative left
    ("hill", LENGTH, RISE)          a gentle ramp: the road rises (or falls, RISE < 0) by RISE
                                    over LENGTH, easing in and out; it keeps its heading
    ("drop", LENGTH, FALL)          a short, steep fall (a jump to the eye): the road falls by FALL
                                    over LENGTH (keep it above 5); usually after a hill of the
                                    same height

Hills and drops may overlap bends: give them with an `at` distance in `heights`, see make_level.
Objects are placed in road coordinates: x across the road (the level file's x), s along it.
"""
import math

STEP = 0.25  # the resolution of the centre line table


class Road:
    def __init__(self, segments, heights=()):
        """segments: heading segments (straight, bend); heights: (at, "hill"|"drop", length, rise)."""
        # Curvature per table step, eased over a few units at the ends of each bend so the camera
        # and the chain never meet a kink.
        curv = []
        for seg in segments:
            kind = seg[0]
            if kind == "straight":
                curv += [0.0] * max(1, int(round(seg[1] / STEP)))
            elif kind == "bend":
                deg, radius = seg[1], seg[2]
                length = abs(math.radians(deg)) * radius
                k = math.copysign(1.0 / radius, deg)
                curv += [k] * max(1, int(round(length / STEP)))
            else:
                raise ValueError(f"unknown road segment {seg!r}")
        ease = int(6 / STEP)
        smooth = []
        for i in range(len(curv)):
            a, b = max(0, i - ease), min(len(curv), i + ease + 1)
            smooth.append(sum(curv[a:b]) / (b - a))
        # Easing keeps the total turn: a sum of curvature is the heading change.
        self.n = len(smooth)
        self.length = self.n * STEP
        self.x, self.z, self.psi = [0.0], [0.0], [0.0]
        for k in smooth:
            psi = self.psi[-1] + k * STEP
            mid = self.psi[-1] + 0.5 * k * STEP
            self.x.append(self.x[-1] - math.sin(mid) * STEP)
            self.z.append(self.z[-1] - math.cos(mid) * STEP)
            self.psi.append(psi)
        self.heights = list(heights)

    def _i(self, s):
        return min(max(s / STEP, 0.0), self.n)

    def _lerp(self, arr, s):
        u = self._i(s)
        i = min(int(u), self.n - 1)
        f = u - i
        return arr[i] + (arr[i + 1] - arr[i]) * f

    def height(self, s):
        h = 0.0
        for at, kind, length, rise in self.heights:
            t = min(max((s - at) / length, 0.0), 1.0)
            if kind == "hill":
                h += rise * 0.5 * (1 - math.cos(math.pi * t))
            else:  # a drop: steep from the start, landing softly
                h -= rise * (1 - (1 - t) ** 2)
        return h

    def heading(self, s):
        """Yaw in degrees, as a scene file's rotation y."""
        return math.degrees(self._lerp(self.psi, s))

    def pitch(self, s, h=0.25):
        return math.degrees(math.atan((self.height(s + h) - self.height(s - h)) / (2 * h)))

    def place(self, x, y, s):
        """World position of the point x across, y above the road at distance s."""
        psi = self._lerp(self.psi, s)
        cx, cz = self._lerp(self.x, s), self._lerp(self.z, s)
        return [cx + x * math.cos(psi), y + self.height(s), cz - x * math.sin(psi)]

    def end_heading(self):
        return math.degrees(self.psi[-1])
