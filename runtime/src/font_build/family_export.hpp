#pragma once

// What a family (a designspace) exports: the font of one of its instances, interpolated from
// its masters, each read from the layer its source names.

#include <filesystem>
#include <string>

#include "model/font_model.hpp"
#include "support/result.hpp"

namespace kavlo_local::family_export {

struct Instance {
  font_model::Font font;
  std::string file_stem;  // the instance's filename without folder and extension, else Family-Style
};

// The instance named `name` (its designspace name, else "familyName styleName"), with the
// instance's family, style and style-map names, the weight class of its place on a wght axis,
// and the masters' metrics at its location.
support::Result<Instance> instance(const std::filesystem::path& document, const std::string& name);

}  // namespace kavlo_local::family_export
