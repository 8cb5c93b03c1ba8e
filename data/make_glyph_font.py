#!/usr/bin/python3
"""Builds quorlan1.ttf, the jog panel's glyph font ("NewWGL4Font"), from glyph_outlines.txt.

Run from anywhere: make_glyph_font.py [outlines] [output]. Needs python3-fonttools (Debian).
The generated font is committed, so the build itself never runs this.
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

HERE = os.path.dirname(os.path.abspath(__file__))
FAMILY = "NewWGL4Font"
EM = 1000
ADVANCE = 1000


def read_outlines(path):
    glyphs = {}
    with open(path, encoding="ascii") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            letter, *points = line.split()
            contour = [tuple(int(v) for v in p.split(",")) for p in points]
            glyphs.setdefault(letter, []).append(contour)
    return glyphs


def signed_area(contour):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(contour, contour[1:] + contour[:1])) / 2


def draw(contours):
    pen = TTGlyphPen(None)
    for i, contour in enumerate(contours):
        # TrueType fills clockwise contours; the later ones of a letter are holes.
        clockwise = signed_area(contour) < 0
        if clockwise != (i == 0):
            contour = list(reversed(contour))
        pen.moveTo(contour[0])
        for p in contour[1:]:
            pen.lineTo(p)
        pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def build(outlines, output):
    shapes = read_outlines(outlines)
    letters = sorted(shapes)
    order = [".notdef", "space"] + letters
    fb = FontBuilder(EM, isTTF=True)
    fb.setupGlyphOrder(order)
    cmap = {ord(" "): "space"}
    cmap.update({ord(l): l for l in letters})
    fb.setupCharacterMap(cmap)
    glyphs = {".notdef": empty(), "space": empty()}
    glyphs.update({l: draw(shapes[l]) for l in letters})
    fb.setupGlyf(glyphs)
    metrics = {name: (ADVANCE, glyphs[name].xMin if hasattr(glyphs[name], "xMin") else 0) for name in order}
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    # Installable embedding: our own font, free to embed and install.
    fb.setupOS2(sTypoAscender=880, sTypoDescender=-120, usWinAscent=880, usWinDescent=120, fsType=0)
    fb.setupPost()
    fb.save(output)


if __name__ == "__main__":
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "glyph_outlines.txt")
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "quorlan1.ttf")
    build(src, out)
