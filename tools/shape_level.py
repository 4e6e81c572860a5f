#!/usr/bin/env python3
"""Bends a straight level into curves and gentle ramps, and dresses it in a theme.

Levels are laid out straight along -z, which is easy to write by hand. This tool takes such a
level and moves every placed object (and the path's points) onto a centre line that sways
sideways (x) and rises and falls (y) while keeping each object's offset across the track, turning
objects to follow the curve and pitching the road pieces up and down the ramps. The start and the
finish stretch stay straight and level, so the start view and the finish area are unchanged.
It also sets the level's sky (the cameras' background and fog), ground and roadside trees from a
theme. Text edits only: the file keeps its layout, so diffs stay readable.

    tools/shape_level.py assets/scenes/5.json --curve 3 120 --ramp 0.8 160 --theme beach

A shaped level says so in its comment and is not shaped twice.
"""
import argparse
import json
import math
import re
import sys

THEMES = {
    "park": {"sky": [0.62, 0.84, 1.0, 1], "ground": "ground_green", "tree": "tree", "crowns": None},
    "beach": {"sky": [1.0, 0.86, 0.72, 1], "ground": "ground_sand", "tree": "palm", "crowns": None},
    "candy": {"sky": [0.86, 0.7, 0.92, 1], "ground": "ground_candy", "tree": "lolly",
              "crowns": ["leaves_pink", "candy_white", "candy_mint", "leaves_pink", "candy_lemon"]},
}


def smoothstep(a, b, x):
    t = min(max((x - a) / (b - a), 0.0), 1.0)
    return t * t * (3 - 2 * t)


class Shape:
    def __init__(self, curve, ramp, start_z, finish_z):
        self.ca, self.cl = curve
        self.ra, self.rl = ramp
        self.start_z, self.finish_z = start_z, finish_z

    def window(self, z):
        # Straight and level for the first 30 units and from 25 units before the finish on.
        return smoothstep(self.start_z - 30, self.start_z - 70, z) * smoothstep(self.finish_z + 25, self.finish_z + 75, z)

    def f(self, z):  # sideways sway of the centre line
        return self.ca * math.sin(2 * math.pi * (self.start_z - z) / self.cl) * self.window(z) if self.cl else 0.0

    def g(self, z):  # rise of the centre line, never below the ground
        if not self.rl:
            return 0.0
        return self.ra * 0.5 * (1 - math.cos(2 * math.pi * (self.start_z - z) / self.rl)) * self.window(z)

    def slope(self, fn, z, h=0.05):
        return (fn(z + h) - fn(z - h)) / (2 * h)

    def place(self, x, y, z):
        """The new world position and the yaw and pitch (degrees) for a point of the straight level."""
        df = self.slope(self.f, z)
        n = math.hypot(1.0, df)
        lx, lz = 1.0 / n, -df / n  # the old +x across the track, turned with the curve
        nx = self.f(z) + x * lx
        nz = z + x * lz
        ny = y + self.g(z)
        yaw = math.degrees(math.atan(df))
        pitch = -math.degrees(math.atan(self.slope(self.g, z)))
        return [nx, ny, nz], yaw, pitch


def fmt(v):
    v = round(v, 3)
    return str(int(v)) if v == int(v) else repr(v)


def vec(vs):
    return "[" + ", ".join(fmt(v) for v in vs) + "]"


def walk(objs, depth, out):
    """Objects in document order with their depth (0: roots)."""
    for o in objs:
        out.append((o, depth))
        walk(o.get("children", []), depth + 1, out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("scene")
    ap.add_argument("--curve", nargs=2, type=float, default=[0, 0], metavar=("AMPLITUDE", "WAVELENGTH"))
    ap.add_argument("--ramp", nargs=2, type=float, default=[0, 0], metavar=("HEIGHT", "WAVELENGTH"))
    ap.add_argument("--theme", choices=sorted(THEMES), default=None)
    a = ap.parse_args()

    text = open(a.scene, encoding="utf-8").read()
    data = json.loads(text)
    if "shaped:" in data.get("comment", ""):
        sys.exit(f"{a.scene}: already shaped ({data['comment'].split('shaped:')[1].strip()})")
    roots = data["objects"]
    finish = next(o for o in roots if o.get("template") == "finish_area")
    finish_z = finish["position"][2]
    shape = Shape(a.curve, a.ramp, 0.0, finish_z)

    # Which objects stand in world space: roots, and children of plain group roots at the origin.
    placed = []
    objs = []
    walk(roots, 0, objs)
    group_roots = {id(o) for o in roots if "template" not in o and not o.get("components")
                   and o.get("position", [0, 0, 0]) == [0, 0, 0]}
    parent_of = {}
    for o in roots:
        for c in o.get("children", []):
            parent_of[id(c)] = o
    for o, depth in objs:
        world = depth == 0 or (depth == 1 and id(parent_of.get(id(o))) in group_roots)
        placed.append(world and "position" in o and o.get("name") not in ("GroundL", "GroundR", "Player"))

    # Positions and rotations appear once per object, in document order. Rotations first, on
    # the untouched text, since placing objects adds rotations to some.
    turns = {}
    for (o, _), p in zip(objs, placed):
        if p:
            x, y, z = o["position"]
            np_, yaw, pitch = shape.place(x, y, z)
            turns[id(o)] = (np_, yaw, pitch if o.get("template") == "track_piece" else 0.0)
    rot_iter = iter([o for (o, _) in objs if "rotation" in o])

    def new_rotation(m):
        o = next(rot_iter)
        if id(o) not in turns:
            return m.group(0)
        _, yaw, pitch = turns[id(o)]
        rx, ry, rz = o["rotation"]
        return '"rotation": ' + vec([rx + pitch, ry + yaw, rz])

    text = re.sub(r'"rotation": \[[^\]]*\]', new_rotation, text)
    pos_iter = iter([o for (o, _) in objs if "position" in o])

    def new_position(m):
        o = next(pos_iter)
        if id(o) not in turns:
            return m.group(0)
        np_, yaw, pitch = turns[id(o)]
        s = '"position": ' + vec(np_)
        if "rotation" not in o and (abs(yaw) > 0.05 or abs(pitch) > 0.05):
            s += ', "rotation": ' + vec([pitch, yaw, 0])
        return s

    text = re.sub(r'"position": \[[^\]]*\]', new_position, text)

    # The path: dense points on the new centre line.
    path = next(o for o in roots if o.get("name") == "Path")
    pts = path["components"][0]["points"]
    z0, z1 = pts[0][2], pts[-1][2]
    n = max(8, int(abs(z1 - z0) / 10))
    new_pts = [shape.place(0, 0, z0 + (z1 - z0) * i / n)[0] for i in range(n + 1)]
    text = re.sub(r'"points": \[\[.*?\]\]', '"points": [' + ", ".join(vec(p) for p in new_pts) + "]", text, count=1)

    note = []
    if a.curve[1]:
        note.append(f"curve {fmt(a.curve[0])} over {fmt(a.curve[1])}")
    if a.ramp[1]:
        note.append(f"ramp {fmt(a.ramp[0])} over {fmt(a.ramp[1])}")
    if a.theme:
        t = THEMES[a.theme]
        note.append(f"theme {a.theme}")
        text = re.sub(r'"material": "ground_[a-z]*"', f'"material": "{t["ground"]}"', text)
        if t["tree"] != "tree":
            text = text.replace('"template": "tree"', f'"template": "{t["tree"]}"')
        if t["crowns"]:
            k = iter(range(10 ** 6))
            text = re.sub(r'"overrides": \{"Crown:MeshRenderer": \{"material": "[a-z_]*"\}\}',
                          lambda m: '"overrides": {"Crown:MeshRenderer": {"material": "%s"}}'
                          % t["crowns"][next(k) % len(t["crowns"])], text)
        sky = vec(t["sky"])
        cams = (f'"MainCamera:Camera": {{"backgroundColor": {sky}}}, "Camera2:Camera": {{"backgroundColor": {sky}}},\n'
                '        ')
        text = text.replace('":SplineFollower": {', cams + '":SplineFollower": {', 1)
        text = text.replace('"overrides": {"Confetti:OnEnableDisableScript"',
                            f'"overrides": {{"lastbuildcamera:Camera": {{"backgroundColor": {sky}}}, '
                            '"Confetti:OnEnableDisableScript"', 1)
    if a.curve[1] or a.ramp[1]:
        # One wide ground under the whole level, so the road can sway off the side grounds.
        ground = THEMES[a.theme]["ground"] if a.theme else "ground_green"
        mid = finish_z / 2
        text = text.replace('"name": "Track",\n      "children": [\n',
                            '"name": "Track",\n      "children": [\n'
                            f'        {{"name": "GroundC", "position": [0, -0.4, {fmt(mid)}], '
                            f'"scale": [14, 1, {fmt(abs(finish_z) / 10 + 16)}], '
                            f'"components": [{{"type": "MeshRenderer", "mesh": "Plane", "material": "{ground}"}}]}},\n', 1)
    text = text.replace('"comment": "', '"comment": "shaped: ' + ", ".join(note) + ". ", 1) if note else text
    json.loads(text)  # still a valid scene file
    open(a.scene, "w", encoding="utf-8").write(text)


if __name__ == "__main__":
    main()
