#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/seed-*.

Seeds are small, readable fixtures of every form each reader takes, so that fuzzing starts
from inputs that reach deep into the readers. Inputs that once broke a reader are kept beside
them under other names (crash-*, found-*) and are never touched here. Run it again after
changing a seed: `fuzz/make_seeds.py` (needs python3-fonttools and python3-brotli).
"""

import io
import os
import stat
import zipfile
from pathlib import Path

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTCollection, TTFont

# Fonts and archives carry times; fixed ones keep the seeds the same from run to run.
os.environ["SOURCE_DATE_EPOCH"] = "1704067200"
FIXED_TIME = (2024, 1, 1, 0, 0, 0)
HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
SEPARATOR = "\n----\n"  # fuzz/scratch.hpp: kSeparator


def write(target, name, data):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / ("seed-" + name)).write_bytes(data.encode() if isinstance(data, str) else data)


# ---- fonts: TrueType, OpenType (CFF), WOFF, WOFF2, a collection, a variable font ----------

GLYPHS = [".notdef", "space", "A", "Aacute"]


def triangle(pen, top):
    pen.moveTo((50, 0))
    pen.lineTo((250, top))
    pen.lineTo((450, 0))
    pen.closePath()


def truetype(family, top=700, variable=False):
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder(GLYPHS)
    builder.setupCharacterMap({0x20: "space", 0x41: "A", 0xC1: "Aacute"})
    glyphs = {}
    for name in GLYPHS:
        pen = TTGlyphPen(dict.fromkeys(GLYPHS))
        if name in ("A", ".notdef"):
            triangle(pen, top)
        elif name == "Aacute":
            pen.addComponent("A", (1, 0, 0, 1, 0, 0))
        glyphs[name] = pen.glyph()
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics({name: (500, 50) for name in GLYPHS})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": family, "styleName": "Regular"})
    builder.setupOS2(usWeightClass=400 if top == 700 else 700)
    builder.setupPost()
    if variable:
        builder.setupFvar([("wght", 100, 400, 900, "Weight")], [])
        builder.setupGvar({})
    return builder.font


def opentype(family):
    builder = FontBuilder(1000, isTTF=False)
    builder.setupGlyphOrder(GLYPHS)
    builder.setupCharacterMap({0x20: "space", 0x41: "A"})
    charstrings = {}
    for name in GLYPHS:
        pen = T2CharStringPen(500, None)
        if name != "space":
            triangle(pen, 700)
        charstrings[name] = pen.getCharString()
    builder.setupCFF(family, {"FullName": family}, charstrings, {})
    builder.setupHorizontalMetrics({name: (500, 50) for name in GLYPHS})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": family, "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost()
    return builder.font


def font_bytes(font, flavor=None):
    font.flavor = flavor
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def collection_bytes():
    collection = TTCollection()
    collection.fonts = [truetype("Seed", 700), truetype("Seed", 600)]
    out = io.BytesIO()
    collection.save(out)
    return out.getvalue()


FONTS = {
    "otf": font_bytes(opentype("Seed")),
    "ttf": font_bytes(truetype("Seed")),
    "woff": font_bytes(truetype("Seed"), "woff"),
    "woff2": font_bytes(truetype("Seed"), "woff2"),
    "ttc": collection_bytes(),
    "variable.ttf": font_bytes(truetype("Seed", variable=True)),
}
for name, data in FONTS.items():
    write("font_import", name, data)

# ---- Glyphs sources: the property list alone (0), a .glyphs file (1), a package (2) --------

GLYPHS_2 = (ROOT / "tests/fixtures/glyphs/TestSans-2.glyphs").read_text()
GLYPHS_3 = (ROOT / "tests/fixtures/glyphs/TestSans-3.glyphs").read_text()
write("glyphs_source", "plist", '\0{a = (1, "two\\n\\U00e9", <0fa1 7c>); "b c" = {d = e;};}')
write("glyphs_source", "format-2.glyphs", "\1" + GLYPHS_2)
write("glyphs_source", "format-3.glyphs", "\1" + GLYPHS_3)
for form in ("2", "3"):
    family = (ROOT / f"tests/fixtures/glyphs/TwoMasters-{form}.glyphs").read_text()
    write("glyphs_source", f"two-masters-{form}.glyphs", "\1" + family)
PACKAGE = [
    "{\n.formatVersion = 3;\nfamilyName = Packaged;\nfontMaster = (\n{\nid = m01;\n"
    "name = Light;\n}\n);\nunitsPerEm = 1000;\n}",
    "(\nzero,\nA\n)",
    "{\nglyphname = A;\nlayers = (\n{\nlayerId = m01;\nshapes = (\n{\nclosed = 1;\n"
    "nodes = (\n(100,0,l),\n(300,700,l),\n(500,0,l)\n);\n}\n);\nwidth = 600;\n}\n);\n"
    "unicode = 65;\n}",
    "{\nglyphname = zero;\nlayers = (\n{\nlayerId = m01;\nshapes = (\n{\nref = A;\n"
    "pos = (10,0);\n}\n);\nwidth = 500;\n}\n);\nunicode = 48;\n}",
]
write("glyphs_source", "package", "\2" + SEPARATOR.join(PACKAGE))

# ---- UFO files: glyphs (0), property lists (1), designspaces (2) -------------------------

write("ufo_readers", "glyph-format-2.glif", """\0<?xml version="1.0" encoding="UTF-8"?>
<glyph name="Aacute" format="2">
  <advance width="600.5"/>
  <unicode hex="00C1"/>
  <outline>
    <component base="A" xScale="0.75" yOffset="-12.125"/>
    <contour>
      <point x="100" y="0" type="line"/>
      <point x="300" y="700.25" type="curve" smooth="yes"/>
      <point x="350" y="720"/>
      <point x="400" y="720"/>
      <point x="500" y="0" type="curve"/>
    </contour>
    <contour>
      <point x="10" y="10" type="move"/>
      <point x="20" y="20" type="qcurve"/>
    </contour>
  </outline>
  <lib><dict><key>note</key><string>kept</string></dict></lib>
</glyph>
""")
write("ufo_readers", "glyph-format-1.glif", """\0<?xml version="1.0"?>
<glyph name="a &amp; b" format="1"><advance width="0"/><unicode hex="61"/><unicode hex="10FFFF"/>
<outline><component base="b" xScale="1e3"/><contour><point x="-1.5e-4" y="1"/></contour></outline>
</glyph>
""")
PLIST_HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD '
              'PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n')
write("ufo_readers", "fontinfo.plist", "\1" + PLIST_HEAD + """<plist version="1.0"><dict>
  <key>familyName</key><string>Seed &amp; Sons</string>
  <key>unitsPerEm</key><integer>1000</integer>
  <key>italicAngle</key><real>-12.5</real>
  <key>openTypeOS2Selection</key><array><integer>7</integer><integer>8</integer></array>
  <key>postscriptIsFixedPitch</key><false/>
  <key>note</key><string>two
lines</string>
  <key>guidelines</key><array><dict><key>x</key><real>1e2</real></dict></array>
  <key>data</key><data>AAEC</data>
  <key>date</key><date>2024-01-01T00:00:00Z</date>
  <key>yes</key><true/>
</dict></plist>
""")
write("ufo_readers", "contents.plist", "\1" + PLIST_HEAD + """<plist version="1.0"><dict>
<key>A</key><string>A_.glif</string><key>.notdef</key><string>_notdef.glif</string>
</dict></plist>
""")
write("ufo_readers", "family.designspace", """\2<?xml version="1.0" encoding="UTF-8"?>
<designspace format="5.0">
  <axes><axis tag="wght" name="Weight" minimum="100" maximum="900" default="400"/></axes>
  <sources>
    <source filename="masters/Seed-Light.ufo" name="Seed Light" familyname="Seed">
      <location><dimension name="Weight" xvalue="100"/></location>
    </source>
    <source filename="Seed-Bold.ufo"><location><dimension name="Weight" xvalue="900"/></location>
    </source>
    <source filename="../Seed-Bold.ufo"/>
  </sources>
</designspace>
""")

# A whole UFO (3): metainfo, fontinfo, layercontents, lib, glyphs/contents, then g5.glif, …
def plist(body):
    return PLIST_HEAD + '<plist version="1.0">' + body + "</plist>\n"


UFO_SECTIONS = [
    plist("<dict><key>creator</key><string>seed</string><key>formatVersion</key>"
          "<integer>3</integer></dict>"),
    plist("<dict><key>familyName</key><string>Seed</string><key>styleName</key>"
          "<string>Bold</string><key>unitsPerEm</key><integer>2048</integer>"
          "<key>ascender</key><real>1600.5</real><key>xHeight</key><integer>1000</integer></dict>"),
    plist("<array><array><string>public.default</string><string>glyphs</string></array></array>"),
    plist("<dict><key>public.glyphOrder</key><array><string>B</string><string>A</string>"
          "<string>missing</string></array></dict>"),
    plist("<dict><key>A</key><string>g5.glif</string><key>B</key><string>g6.glif</string></dict>"),
    '<?xml version="1.0"?>\n<glyph name="A" format="2"><advance width="500"/><unicode hex="41"/>'
    '<outline><contour><point x="0" y="0" type="line"/><point x="250" y="700" type="line"/>'
    '<point x="500" y="0" type="line"/></contour></outline></glyph>\n',
    '<?xml version="1.0"?>\n<glyph name="B" format="2"><advance width="600"/>'
    '<outline><component base="A" xOffset="10"/></outline></glyph>\n',
]
write("ufo_readers", "ufo", "\3" + SEPARATOR.join(UFO_SECTIONS))

# ---- zip archives: each thing an archive may hold, and entries that must be refused -------

UFO = {
    "metainfo.plist": PLIST_HEAD + "<plist version=\"1.0\"><dict><key>formatVersion</key>"
    "<integer>3</integer></dict></plist>\n",
    "glyphs/contents.plist": PLIST_HEAD + "<plist version=\"1.0\"><dict><key>A</key>"
    "<string>A_.glif</string></dict></plist>\n",
    "glyphs/A_.glif": '<?xml version="1.0"?>\n<glyph name="A" format="2"><advance width="500"/>'
    "</glyph>\n",
}


def archive(entries, links=()):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, data in entries.items():
            zf.writestr(zipfile.ZipInfo(name, FIXED_TIME), data, zipfile.ZIP_DEFLATED)
        for name, target in links:
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.create_system = 3
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            zf.writestr(info, target)
    return out.getvalue()


def inside(folder, files):
    return {folder + "/" + name: data for name, data in files.items()}


write("zip_source", "ufo.zip", archive(inside("Seed.ufo", UFO)))
write("zip_source", "family.zip", archive({
    "Seed/Seed.designspace": """<?xml version="1.0"?>
<designspace format="5.0"><sources><source filename="Seed-Regular.ufo"/></sources></designspace>
""", **inside("Seed/Seed-Regular.ufo", UFO), "__MACOSX/Seed/._Seed.designspace": "fork"}))
write("zip_source", "font.zip", archive({"fonts/Seed.ttf": FONTS["ttf"], "README": "x"}))
write("zip_source", "glyphs.zip", archive({"Seed.glyphs": GLYPHS_3}))
write("zip_source", "glyphspackage.zip", archive({
    "Packaged.glyphspackage/fontinfo.plist": PACKAGE[0],
    "Packaged.glyphspackage/order.plist": PACKAGE[1],
    "Packaged.glyphspackage/glyphs/A.glyph": PACKAGE[2]}))
write("zip_source", "outside.zip", archive({"Seed.ufo/../../escaped": "x", **inside("Seed.ufo", UFO)}))
write("zip_source", "absolute.zip", archive({"/tmp/escaped.ttf": "x"}))
write("zip_source", "link.zip", archive(inside("Seed.ufo", UFO), [("Seed.ufo/images", "/etc")]))
write("zip_source", "repeated.zip", archive({"a.otf": "1", "./a.otf": "2"}))

# ---- character sets and glyph names ------------------------------------------------------

BASIC_LATIN = (ROOT / "runtime/data/_internal/charsets/basic-latin.tsv").read_text()
write("glyph_names", "basic-latin.tsv", "".join(BASIC_LATIN.splitlines(True)[:40]))
write("glyph_names", "awkward.tsv", "# names that file systems care about\n"
      "0041\tA\n0061\ta\n0042\tcon\n0043\tCON.alt\n0044\t.notdef\n0045\ta:b|c\n"
      "0046\tA_\n0047\té\n0048\tÉ\n0049\t" + "longname" * 40 + "\n004A\t" + "longname" * 40 + "\r\n")

# ---- features.fea, over the glyphs of fuzz/feature_file_fuzz.cpp -------------------------

write("feature_file", "rules.fea", """# every kind of rule taken
languagesystem DFLT dflt;
languagesystem latn TRK;
@lower = [a b];
@small = [a.sc b.sc];
lookup small { lookupflag IgnoreMarks; sub @lower by @small; } small;
feature smcp { lookup small; } smcp;
feature liga {
  sub f i by f_i;
  sub f [f] i by f_f_i;
  script latn;
  language TRK exclude_dflt;
  sub \\a by b;
} liga;
feature kern {
  pos T o -50;
  pos T [o e] -30;
  enum pos V @lower -25;
  lookup pairs { pos @lower T -20; } pairs;
} kern;
""")
write("feature_file", "refused.fea", "feature calt {\n  sub f' i by f_i;\n} calt;\n"
      "table GDEF { } GDEF;\npos a <0 0 -10 0>;\n")

# ---- URLs, headers, command arguments, the development cloud service ---------------------

write("url", "http", "http://user:pa%20ss@Example.COM:8080/a/b/../c?x=1&y=%zz#frag\n../d?e#f")
write("url", "ipv6", "https://[fe80::1%25eth0]:443/\n//other.example/path")
write("url", "scheme", "kavlo-editor://project-1/api/glyphs/A%2Fb?\n#top")
write("headers", "head", "Content-Type: text/html; charset=utf-8\r\nX-Folded: one\r\n two\r\n"
      "Set-Cookie:a=b\r\nBad Name: x\r\nno colon\r\n")
write("headers", "outgoing", "Authorization: Bearer kavlo_abc")
write("command_args", "open", '{"project": "/home/u/Seed.ufo", "charset": null, "source": "x",'
      ' "destination": "token-1", "enabled": ["save", "close"], "checked": []}')
write("command_args", "mistyped", '{"project": 1, "next": false, "enabled": ["a", 2], '
      '"checked": "no", "uid": "\\ud83d\\ude00"}')
write("command_args", "list", '[{"token": "t"}]')
write("cloud_dev", "form", "\0grant_type=authorization_code&code=abc%2B1&redirect_uri=http%3A%2F"
      "%2F127.0.0.1%3A9%2Fcb&code_verifier=a+b&empty=")
write("cloud_dev", "path", "\1/api/v1/projects/p%2F1/glyphs/A%C3%A9/")
write("cloud_dev", "glyph", '\2{"width": 500.5, "unicodes": [65, 65, 193], "contours": [[{"x": 1, '
      '"y": 2.25, "type": "line"}, {"x": 3, "y": 4}, {"x": 5, "y": 6, "type": "curve", '
      '"smooth": true}]]}')
