#!/usr/bin/env python3
"""Writes level scenes from short descriptions: a road of bends, hills and drops, and the things
on it, placed in road coordinates (x across the road as in the level files, s along it).

    tools/make_level.py 15 16 17      # writes assets/scenes/15.json, 16.json, 17.json
    tools/make_level.py --all         # every level described in tools/levels.py
    tools/make_level.py --selection   # the level selection's tiles, one per level of the build list

The descriptions live in tools/levels.py (LEVELS, one entry per level number); see
docs/scene-format.md for the fields and the beats. The output is a complete level scene with the
usual roots (Managers, Path, Player, Track, Items, Gates, Hurdles, Pickups, Triggers, Finish,
Props, Templates, Canvas, and Chain, the still parent of the chained items); the path carries a
ChainTrail, so the chain trails along the road through the bends. Deterministic: the same description always writes the same file.
"""
import argparse
import json
import math
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from road import Road  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

THEMES = {
    "park": {"sky": [0.62, 0.84, 1.0, 1], "ground": "ground_green", "track": "track_mint", "tree": "tree",
             "crowns": [None, "leaves_pink"]},
    "beach": {"sky": [1.0, 0.86, 0.72, 1], "ground": "ground_sand", "track": "track_peach", "tree": "palm",
              "crowns": [None]},
    "candy": {"sky": [0.86, 0.7, 0.92, 1], "ground": "ground_candy", "track": "track_sky", "tree": "lolly",
              "crowns": ["leaves_pink", "candy_white", "candy_mint", "candy_lemon"]},
    "lagoon": {"sky": [0.55, 0.88, 0.95, 1], "ground": "ground_blue", "track": "track_lemon", "tree": "palm",
               "crowns": [None]},
    "autumn": {"sky": [1.0, 0.78, 0.6, 1], "ground": "ground_autumn", "track": "track_amethyst", "tree": "tree",
               "crowns": ["leaves_orange", "leaves_red", "leaves_orange"]},
    "snow": {"sky": [0.82, 0.9, 1.0, 1], "ground": "ground_snow", "track": "track_rose", "tree": "tree",
             "crowns": ["leaves_snow", "leaves_green"]},
}

# Jewel gates by beat name: template, whether it spans the track at scale x 2.
JEWEL_GATES = {"stone": "gate_stone", "handle": "gate_handle", "blue": "gate_blue", "sparkle": "gate_vfx",
               "ring": "gate_ring", "necklace": "gate_nacklace", "shower": "diamond_shower"}
CUP_GATES = {"coffee": "coffee_station", "sleeve": "gate_fill", "lid": "gate_cap", "tag": "gate_tag",
             "cream": "gate_cream", "choco": "gate_chocolt", "pinkcap": "gate_pinkcap", "newtag": "gate_tagchocolt"}
POOLS = {"water": "water_pool", "deep": "deep_pool"}
BARRIERS = {"hurdle": "hurdle", "roll": "hurdle2", "box": "packing_box", "sell": "sell_counter"}

HALF_ROAD = 3.8  # the road's half width inside the rails


def r3(v):
    v = round(v, 3)
    return int(v) if v == int(v) else v


class Level:
    def __init__(self, number, d):
        self.n = number
        self.d = d
        self.jewel = d["game"] == "jewel"
        self.theme = THEMES[d["theme"]]
        self.road = Road(d["road"], d.get("heights", ()))
        self.rng = random.Random(1000 + number)
        self.finish_s = self.road.length - 30
        self.groups = {k: [] for k in ("Track", "Items", "Gates", "Hurdles", "Pickups", "Props")}
        self.count = {}

    def name(self, base):
        self.count[base] = self.count.get(base, 0) + 1
        return f"{base}{self.count[base]}"

    def put(self, group, obj, x, s, y=0.0, turn=0.0, pitch=False):
        """Places obj at (x, s) of the road, turned with it (and pitched with it when asked)."""
        obj["position"] = [r3(v) for v in self.road.place(x, y, s)]
        yaw = self.road.heading(s) + turn
        p = self.road.pitch(s) if pitch else 0.0
        if abs(yaw) > 0.01 or abs(p) > 0.01:
            obj["rotation"] = [r3(p), r3(yaw), 0]
        self.groups[group].append(obj)
        return obj

    # ---- the beats -------------------------------------------------------------------------------
    def item(self, x, s):
        if self.jewel:
            o = {"template": "jewel", "name": self.name("Jewel"),
                 "overrides": {":DiamondPickup": {"MyText": "@Canvas/Gameplay/Score:Text"}}}
        else:
            o = {"template": "cup", "name": self.name("Cup"),
                 "overrides": {":Diamondpick": {"MyText": "@Canvas/Gameplay/Score:Text"}}}
        self.put("Items", o, x, s)

    def beat(self, b):
        kind, s = b[0], b[1]
        a = b[2:]
        if kind == "line":  # n items from s on, 1.5 apart, at x (optionally weaving by amp)
            x, n = a[0], a[1]
            amp = a[2] if len(a) > 2 else 0.0
            for i in range(n):
                self.item(x + amp * math.sin(i * 0.8), s + 1.5 * i)
        elif kind == "rows":  # n rows of items at each x given
            xs, n = a[0], a[1]
            for i in range(n):
                for x in xs:
                    self.item(x, s + 1.5 * i)
        elif kind == "gate":  # a gate across the track, or half of it at x
            t = a[0]
            tmpl = JEWEL_GATES.get(t) or CUP_GATES.get(t)
            x = a[1] if len(a) > 1 else 0.0
            o = {"template": tmpl, "name": self.name(tmpl.title().replace("_", ""))}
            if x == 0:
                o["scale"] = [2, 1, 1]
            self.put("Gates", o, x, s)
        elif kind == "pool":
            self.put("Gates", {"template": POOLS[a[0]], "name": self.name(POOLS[a[0]].title().replace("_", ""))}, 0, s)
        elif kind in BARRIERS:  # a barrier at x, w wide
            x, w = a[0], a[1]
            self.put("Hurdles", {"template": BARRIERS[kind], "name": self.name(kind.title()), "scale": [r3(w), 1, 1]}, x, s)
        elif kind == "narrow":  # plain barriers on both sides of a gap at x, gap wide
            x, gap = a[0], a[1]
            what = a[2] if len(a) > 2 else "hurdle"
            lo, hi = x - gap / 2, x + gap / 2
            if hi < HALF_ROAD - 0.2:
                self.beat((what, s, (hi + HALF_ROAD) / 2, HALF_ROAD - hi))
            if lo > -HALF_ROAD + 0.2:
                self.beat((what, s, (lo - HALF_ROAD) / 2, lo + HALF_ROAD))
        elif kind == "spinner":  # a barrier on a turntable: it swings round at x, arm long
            x, arm, speed = a[0], a[1], a[2]
            what = a[3] if len(a) > 3 else "hurdle"
            hub = {"name": self.name("Spinner"), "components": [{"type": "Rotation", "speed": speed}],
                   "children": [
                       {"name": "Hub", "position": [0, 0.05, 0], "scale": [0.9, 0.1, 0.9],
                        "components": [{"type": "MeshRenderer", "mesh": "Cylinder", "material": "rail_post"}]},
                       {"name": "Arm", "position": [r3(arm / 2), 0.12, 0], "scale": [r3(arm), 0.08, 0.2],
                        "components": [{"type": "MeshRenderer", "mesh": "Cube", "castsShadow": False,
                                        "material": "danger_dark"}]},
                       {"template": BARRIERS[what], "name": "Barrier", "position": [r3(arm), 0, 0],
                        "rotation": [0, 90, 0], "scale": [1.4, 1, 1]}]}
            self.put("Hurdles", hub, x, s)
        elif kind == "split":  # a long divider down the middle from s for a length
            length = a[0]
            k = 0
            while k * 4 < length:
                piece = {"template": "hurdle", "name": self.name("Divider"), "scale": [0.5, 0.8, 6.6]}
                self.put("Hurdles", piece, 0, s + k * 4 + 2)
                k += 1
            # a planter on the divider's nose, so the split reads from far away
            self.put("Props", {"name": self.name("Island"), "position": [0, 0, 0], "components": [],
                               "children": [{"template": self.theme["tree"], "name": "Tree", "position": [0, 0, -1],
                                             "scale": [0.6, 0.6, 0.6]}]}, 0, s - 1.5)
        elif kind == "coins":  # n cash pickups 2 apart at x
            x, n = a[0], a[1]
            for i in range(n):
                self.put("Pickups", {"template": "cash", "name": self.name("Cash")}, x, s + 2 * i)
        elif kind == "prop":
            self.put("Props", {"template": a[0], "name": self.name(a[0].title().replace("_", ""))}, a[1], s,
                     turn=a[2] if len(a) > 2 else 0)
        else:
            raise ValueError(f"level {self.n}: unknown beat {b!r}")

    # ---- the road and the roadside ----------------------------------------------------------------
    def track(self):
        road, theme = self.road, self.theme
        end = self.finish_s + 28
        # Ground tiles along the road, so it can wander off any fixed ground.
        s = -20.0
        while s < end + 30:
            # under the lowest point of the road it spans, so a hill never lifts it over the road
            low = min(road.height(s + k) for k in range(-20, 21, 2)) - road.height(s)
            self.put("Track", {"name": self.name("Ground"), "scale": [7, 1, 3.2],
                               "components": [{"type": "MeshRenderer", "mesh": "Plane", "material": theme["ground"]}]},
                     0, s, y=low - 0.4)
            s += 24
        # Road pieces: long ones where the road runs straight and level, short overlapping ones
        # through bends and over hills.
        s = -16.0
        pieces = []
        while s < end:
            ahead = 16.0
            flat = abs(road.heading(s + ahead) - road.heading(s)) < 0.3 and \
                abs(road.height(s + ahead) - road.height(s)) < 0.02 and abs(road.height(s)) < 0.02
            if flat:
                pieces.append((s, 1.0, ahead))
                s += ahead
            else:
                pieces.append((s, 0.25, 3.4))
                s += 3.4
        for k, (s, scale, _) in enumerate(pieces):
            o = {"template": "track_piece", "name": f"Piece{k}"}
            if scale != 1.0:
                o["scale"] = [1, 1, scale]
            o["overrides"] = {"Floor:MeshRenderer": {"material": theme["track"]}}
            # a short piece is pitched with the slope at its middle
            o["position"] = [r3(v) for v in road.place(0, 0, s)]
            mid = s + 8.0 * scale  # the middle of a piece 16 x scale long
            yaw, pitch = road.heading(mid), road.pitch(mid)
            if abs(yaw) > 0.01 or abs(pitch) > 0.01:
                o["rotation"] = [r3(pitch), r3(yaw), 0]
            self.groups["Track"].append(o)
        # Trees on both sides, kept off every part of the road.
        centres = [road.place(0, 0, t) for t in range(-20, int(end) + 30, 2)]
        s = -10.0
        while s < end + 20:
            for side in (-1, 1):
                x = side * self.rng.uniform(6.2, 9.0)
                p = road.place(x, 0, s + self.rng.uniform(-2, 2))
                if min((p[0] - c[0]) ** 2 + (p[2] - c[2]) ** 2 for c in centres) < 5.8 ** 2:
                    continue
                sc = round(self.rng.uniform(0.85, 1.2), 2)
                o = {"template": theme["tree"], "name": self.name("Tree"), "position": [r3(v) for v in p],
                     "scale": [sc, sc, sc]}
                crown = self.rng.choice(theme["crowns"])
                if crown:
                    o["overrides"] = {"Crown:MeshRenderer": {"material": crown}}
                self.groups["Track"].append(o)
            s += self.rng.uniform(9, 13)

    # ---- the scene ---------------------------------------------------------------------------------
    def build(self):
        d, road, theme = self.d, self.road, self.theme
        self.track()
        for b in d["beats"]:
            self.beat(b)
        finish_s = self.finish_s
        path_len = finish_s + 25
        pts, s = [], 0.0
        while s < path_len:
            pts.append([r3(v) for v in road.place(0, 0, s)])
            s += 2.0
        pts.append([r3(v) for v in road.place(0, 0, path_len)])
        sky = theme["sky"]

        def line(name, tag, at):
            o = {"name": name, "tag": tag,
                 "components": [{"type": "BoxCollider", "isTrigger": True, "center": [0, 2.5, 0], "size": [9, 5, 0.6]}]}
            o["position"] = [r3(v) for v in road.place(0, 0, at)]
            if abs(road.heading(at)) > 0.01:
                o["rotation"] = [0, r3(road.heading(at)), 0]
            return o

        finish = {"template": "finish_area", "name": "Finish",
                  "overrides": {"lastbuildcamera:Camera": {"backgroundColor": sky},
                                "Confetti:OnEnableDisableScript": {"onEnableEvent": [
                                    {"target": "@Managers/AudioScript:AudioScript", "op": "PlaySound"}]}}}
        finish["position"] = [r3(v) for v in road.place(0, 0, finish_s)]
        if abs(road.heading(finish_s)) > 0.01:
            finish["rotation"] = [0, r3(road.heading(finish_s)), 0]
        if self.jewel:
            bands = d.get("bands", [29, 69, 119, 169])
            lo, stack = 0, []
            for i, hi in enumerate(bands + [100000]):
                stack.append({"minRange": lo, "maxRange": hi, "positions": [f"@Finish/Podium/Spot{i + 1}"]})
                lo = hi + 1
            finish["overrides"]["MoneyStack:MoneyStacking"] = {"scoreSource": "GameManager", "customStackings": stack}

        ui = {"Gameplay/Level:Text": {"text": f"LEVEL {self.n}"},
              "play/Sub:Text": {"text": d["tip"]},
              "com/Card/Next:Button": {"onClick": [{"target": "@Managers/GameManager:GameManager", "op": "NextLvlLoad"}]},
              "Newloadlvl:SplashScreen": {"sceneToLoad": str(d.get("next", self.n + 1))}}
        if self.jewel:
            ui.update({"Gameplay/Score/Icon:Image": {"color": [0.3, 0.55, 0.95, 1]},
                       "Gameplay/Score/Icon/Cup": {"active": False}, "Gameplay/Score/Icon/Rim": {"active": False},
                       "Gameplay/Score/Icon/Gem": {"active": True}, "com:WinPanelShow": {"cupsText": "JEWELS KEPT  "}})
        what = "jewels" if self.jewel else "cups"
        comment = (f"Level {self.n}: {d['about']} Written by tools/make_level.py from tools/levels.py (edit there, "
                   f"not here). Theme {d['theme']}; new: {d['new']}. Follower speed {d['speed']}, finish line "
                   f"{r3(finish_s)} along the road, path {r3(path_len)} long. {self.count.get('Jewel' if self.jewel else 'Cup', 0)} "
                   f"{what}.")
        objects = [
            {"template": "managers", "name": "Managers", "overrides": {
                "GameManager:GameManager": {"LevelCompleteParticles": "@Finish/Confetti",
                                            "Track": "@Track/Piece1/Floor:MeshRenderer",
                                            "coinsdisplay": "@Canvas/Gameplay/Coins/Value:Text",
                                            "Newloadlvl": "@Canvas/Newloadlvl",
                                            "hands": ["@Player/Holder/HandL", "@Player/Holder/HandR"]},
                "LevelManager:LevelManager": {"SplineForThisLevel": "@Path:SplinePath", "Splines": ["@Path:SplinePath"],
                                              "Levels": ["@Track"], "LevelToPlay": self.n}}},
            {"name": "Path", "components": [{"type": "SplinePath", "closed": False, "points": pts},
                                            {"type": "ChainTrail", "path": "@Path:SplinePath"}]},
            {"template": "player", "name": "Player", "position": [0, 0, 0], "overrides": {
                "MainCamera:Camera": {"backgroundColor": sky}, "Camera2:Camera": {"backgroundColor": sky},
                ":SplineFollower": {"spline": "@Path:SplinePath", "speed": d["speed"]},
                ":IA": {"HurdleParticles": "@Templates/HurdleParticles", "PickedCups": "@Chain",
                        "_playerLRMovementSlider": "@Canvas/Gameplay/Steer:Slider",
                        "lastbuildcamera": "@Finish/lastbuildcamera", "levelcomplet": "@Canvas/com/Card/Award:Text",
                        "CupsInEnvironment": "@Items"}}},
        ]
        # The chained items hang under a still object: under the runner they would swing round
        # with it in every bend before each follow step pulls them back.
        objects.append({"name": "Chain"})
        for g in ("Track", "Items", "Gates", "Hurdles", "Pickups"):
            objects.append({"name": g, "children": self.groups[g]})
        objects.append({"name": "Triggers", "children": [line("MID", "MID", finish_s / 2), line("Finish", "Finish", finish_s)]})
        objects.append(finish)
        objects.append({"name": "Props", "children": self.groups["Props"]})
        objects.append({"name": "Templates", "active": False,
                        "children": [{"template": "hurdle_particles", "name": "HurdleParticles"}]})
        objects.append({"template": "level_ui", "name": "Canvas", "overrides": ui})
        lines = ["{", f" \"comment\": {json.dumps(comment)},", " \"objects\": ["]
        for i, o in enumerate(objects):
            lines.append("  " + json.dumps(o, ensure_ascii=False) + ("," if i + 1 < len(objects) else ""))
        lines += [" ]", "}"]
        return "\n".join(lines) + "\n", path_len / d["speed"]


def write_selection(levels):
    """Lays out the level selection's tiles in Main Manu for `levels` levels: five to a row up to 30,
    six smaller ones to a row up to 36. Tile i is level i + 1; its lock cover (child 2) is
    see-through so the number reads under it."""
    path = os.path.join(ROOT, "assets", "scenes", "Main Manu.json")
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = next(i for i, line in enumerate(lines) if '"name": "Level1",' in line) - 1
    end = next(i for i, line in enumerate(lines) if '"name": "levelLockedPanel",' in line) - 1
    if levels > 36:
        sys.exit("the level selection holds at most 36 tiles")
    cols, size, pitch, number = (5, 160, 180, 80) if levels <= 30 else (6, 136, 150, 68)
    colors = ["[1, 0.45, 0.45, 1]", "[1, 0.62, 0.25, 1]", "[0.98, 0.72, 0.15, 1]", "[0.4, 0.78, 0.42, 1]", "[0.25, 0.72, 0.68, 1]", "[0.35, 0.6, 1, 1]", "[0.55, 0.45, 0.95, 1]", "[0.85, 0.45, 0.9, 1]", "[1, 0.45, 0.7, 1]", "[0.3, 0.4, 0.6, 1]", "[1, 0.45, 0.45, 1]", "[1, 0.62, 0.25, 1]", "[0.98, 0.72, 0.15, 1]", "[0.4, 0.78, 0.42, 1]"]
    ind = " " * 18
    out = []
    for i in range(levels):
        x = (i % cols - (cols - 1) / 2) * pitch
        y = 200 + (i // cols) * (size + 16)
        out.append(f"""{ind}{{
{ind}  "name": "Level{i + 1}",
{ind}  "components": [
{ind}    {{"type": "RectTransform", "anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "pivot": [0.5, 0], "size": [{size}, {size}], "offset": [{x}, {y}]}},
{ind}    {{"type": "Image", "color": {colors[i % len(colors)]}, "cornerRadius": 34}},
{ind}    {{"type": "Button", "onClick": [{{"target": "@Canvas:LvlSelections", "op": "SelectLevel", "arg": {i}}}]}}
{ind}  ],
{ind}  "children": [
{ind}    {{
{ind}      "name": "Number",
{ind}      "components": [
{ind}        {{"type": "RectTransform", "anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "pivot": [0.5, 0], "size": [{size}, {round(size * 0.6)}], "offset": [0, {round(size * 0.11)}]}},
{ind}        {{"type": "Text", "text": "{i + 1}", "fontSize": {number}, "bold": true, "color": [1, 1, 1, 1], "raycastTarget": false}}
{ind}      ]
{ind}    }},
{ind}    {{
{ind}      "name": "Caption",
{ind}      "components": [
{ind}        {{"type": "RectTransform", "anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "pivot": [0.5, 0], "size": [{size}, 36], "offset": [0, {round(size * 0.7)}]}},
{ind}        {{"type": "Text", "text": "LEVEL", "fontSize": 24, "bold": true, "color": [1, 1, 1, 0.85], "raycastTarget": false}}
{ind}      ]
{ind}    }},
{ind}    {{
{ind}      "name": "Lock",
{ind}      "components": [
{ind}        {{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]}},
{ind}        {{"type": "Image", "color": [0.16, 0.2, 0.34, 0.62], "cornerRadius": 34, "raycastTarget": false}}
{ind}      ],
{ind}      "children": [
{ind}        {{
{ind}          "name": "Icon",
{ind}          "components": [
{ind}            {{"type": "RectTransform", "anchorMin": [1, 0], "anchorMax": [1, 0], "pivot": [1, 0], "size": [34, 42], "offset": [-7, 7]}}
{ind}          ],
{ind}          "children": [{{"template": "lock_icon", "name": "Icon"}}]
{ind}        }}
{ind}      ]
{ind}    }}
{ind}  ]
{ind}}},""")
    lines[start:end] = "\n".join(out).split("\n")
    text = "\n".join(lines)
    refs = ", ".join(f'"@Canvas/levelseletionpanel/Card/Level{i}"' for i in range(1, levels + 1))
    text = re.sub(r'"lvlBtns": \[[^\]]*\]', '"lvlBtns": [' + refs + "]", text, count=1)
    json.loads(text)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    print(f"{path}: {levels} level tiles")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("levels", nargs="*", type=int)
    ap.add_argument("--all", action="store_true")
    ap.add_argument("--out", default=os.path.join(ROOT, "assets", "scenes"))
    ap.add_argument("--selection", action="store_true",
                    help="lay out the level selection's tiles for every level of assets/build.json")
    a = ap.parse_args()
    from levels import LEVELS
    if a.selection:
        with open(os.path.join(ROOT, "assets", "build.json"), encoding="utf-8") as f:
            write_selection(sum(1 for n in json.load(f)["scenes"] if n.isdigit()))
    todo = sorted(LEVELS) if a.all else a.levels
    if not todo and not a.selection:
        ap.error("name the levels to write, or --all")
    for n in todo:
        if n not in LEVELS:
            sys.exit(f"level {n} is not described in tools/levels.py")
        text, secs = Level(n, LEVELS[n]).build()
        json.loads(text)
        path = os.path.join(a.out, f"{n}.json")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        print(f"{path}: {secs:.1f} s of road")


if __name__ == "__main__":
    main()
