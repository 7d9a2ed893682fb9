#pragma once

// One glyph of a Glyphs source, read from its dictionary into the font model:
//
//   glyphname   the glyph's name
//   unicode     format 2: hexadecimal, several separated by commas ("0041,00C0" or 0041);
//               format 3: decimal, an integer or an array of integers (65 or (65,192))
//   layers      the master layer is the one whose layerId is the master's id; its `width` is the
//               advance. A glyph without one keeps its name and unicodes, with advance 0.
//
// Outlines of format 2 are `paths` of {closed = 1; nodes = ("X Y TYPE [SMOOTH]", …);} with
// TYPE LINE, CURVE, QCURVE or OFFCURVE, and `components` of {name; transform = "{a, b, c, d,
// tx, ty}";}. Format 3 puts both in `shapes`: a path is {closed; nodes = ((x,y,t), …);} with t
// l(ine), c(urve), q(curve) or o(ffcurve) and an "s" suffix for smooth; a component is {ref;
// pos = (x,y); scale = (sx,sy); angle = degrees;}, drawn scaled, then rotated, then moved.
//
// A closed path's last node is its start point, so the UFO contour begins with it and keeps
// the cyclic order; an open path's first node becomes the contour's "move" point.

#include <nlohmann/json.hpp>
#include <string>

#include "model/font_model.hpp"
#include "support/result.hpp"

namespace kavlo_local::glyphs_glyph {

struct Context {
  int format = 2;         // 2 or 3
  std::string master_id;  // the layerId of master layers
  std::string where;      // the source's name, for error texts
};

support::Result<font_model::Glyph> read(const nlohmann::json& entry, const Context& context);

// Values of property lists arrive as strings; these convert them, naming `what` in errors.
// `field` is null when the dictionary lacks the key (or is no dictionary).
const nlohmann::json* field(const nlohmann::json& dictionary, const char* key);
support::Result<double> number(const nlohmann::json& value, const std::string& what);
support::Result<double> number_field(const nlohmann::json& dictionary, const char* key,
                                     double fallback, const std::string& what);
support::Result<std::string> text_field(const nlohmann::json& dictionary, const char* key,
                                        const std::string& what);

}  // namespace kavlo_local::glyphs_glyph
