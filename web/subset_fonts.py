#!/usr/bin/python3
"""Cuts the page's fonts down to the characters the game can show.

    subset_fonts.py SOURCE_DIR OUT_DIR FONT...

The characters are read from the tree itself, so a new text brings its glyphs along: every string
of the scene, template and model files in assets/, and every character outside ASCII that the
C++ sources of the game and engine write (as \\uXXXX escapes or as UTF-8). Printable ASCII (the
numbers and texts made at run time), Latin-1, the common punctuation and U+FFFD (replaced bytes)
are always kept. Each FONT is written to OUT_DIR under its own name, with all its layout features.
Needs Debian's python3-fonttools.
"""
import json
import logging
import pathlib
import re
import sys

from fontTools import subset

ALWAYS = [(0x20, 0x7E), (0xA0, 0xFF), (0x2010, 0x2027), (0x2030, 0x203A), (0x20AC, 0x20AC), (0x2122, 0x2122),
          (0xFFFD, 0xFFFD)]
SOURCE_DIRS = ["app", "game", "ui", "ads", "audio", "platform"]
ESCAPE = re.compile(r"\\u([0-9a-fA-F]{4})|\\U([0-9a-fA-F]{8})")


def strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, list):
        for v in value:
            yield from strings(v)
    elif isinstance(value, dict):
        for k, v in value.items():
            yield k
            yield from strings(v)


def characters(root):
    chars = set()
    for lo, hi in ALWAYS:
        chars.update(range(lo, hi + 1))
    for f in sorted((root / "assets").rglob("*.json")):
        for s in strings(json.loads(f.read_text(encoding="utf-8"))):
            chars.update(ord(c) for c in s)
    for d in SOURCE_DIRS:
        for f in sorted((root / d).rglob("*")):
            if f.suffix not in (".cpp", ".h"):
                continue
            text = f.read_text(encoding="utf-8", errors="replace")
            chars.update(ord(c) for c in text if ord(c) > 0x7E)
            for m in ESCAPE.finditer(text):
                chars.add(int(m.group(1) or m.group(2), 16))
    return sorted(c for c in chars if c >= 0x20)


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root, out = pathlib.Path(argv[1]), pathlib.Path(argv[2])
    out.mkdir(parents=True, exist_ok=True)
    logging.getLogger("fontTools").setLevel(logging.ERROR)  # tables it drops, such as FFTM
    unicodes = characters(root)
    for font in argv[3:]:
        options = subset.Options()
        options.layout_features = ["*"]
        f = subset.load_font(font, options)
        sub = subset.Subsetter(options)
        sub.populate(unicodes=unicodes)
        sub.subset(f)
        subset.save_font(f, str(out / pathlib.Path(font).name), options)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
