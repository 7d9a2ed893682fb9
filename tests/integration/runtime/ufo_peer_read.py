# Reads every glyph of every layer of the UFOs named, validating as it goes.
import sys
from fontTools.ufoLib import UFOReader
from fontTools.pens.pointPen import AbstractPointPen


class Pen(AbstractPointPen):
    def beginPath(self, identifier=None, **kwargs): pass
    def endPath(self): pass
    def addPoint(self, pt, segmentType=None, smooth=False, name=None, identifier=None, **kwargs): pass
    def addComponent(self, baseGlyphName, transformation, identifier=None, **kwargs): pass


class Glyph:
    pass


for path in sys.argv[1:]:
    reader = UFOReader(path, validate=True)
    reader.readInfo(Glyph())
    reader.readGroups(); reader.readKerning(); reader.readLib()
    count = 0
    for layer in reader.getLayerNames():
        glyphs = reader.getGlyphSet(layer, validateRead=True)
        for name in glyphs.keys():
            glyphs.readGlyph(name, Glyph(), Pen(), validate=True)
            count += 1
    print(f"{path}: {count} glyphs")
