/*
 * Turns a stored project into the bytes of a download. build() first makes the runtime's font
 * model through to_model(), then sends it one of two ways: "zip" is written as a UFO folder in a
 * scratch directory and packed, and other formats go to the font compiler. known_format() tests
 * the same two conditions, so a format it accepts does not end in the "Unknown export format"
 * failure.
 */
#include "cloud_dev/export.hpp"

#include <filesystem>

#include "cloud_dev/glyph_json.hpp"
#include "font_build/font_build.hpp"
#include "project/ufo.hpp"
#include "server/zip_archive.hpp"
#include "support/temp_dir.hpp"

namespace cloud_dev::font_export {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kZip = "zip";
constexpr std::string_view kScratchPrefix = "kavlo-cloud-export-";

// The folder inside the scratch directory and the name handed to the zipper are the same, and
// scratch stays in scope until the archive's bytes are in hand.
support::Result<std::string> zip_ufo(const kavlo_local::font_model::Font& font,
                                     const std::string& name) {
  auto scratch = support::TempDir::create(kScratchPrefix);
  if (!scratch) return scratch.failure();
  fs::path folder = scratch->path() / name;
  std::error_code error;
  if (!fs::create_directory(folder, error)) {
    return support::fail(folder.string() + ": " + error.message());
  }
  if (auto written = kavlo_local::ufo::write(folder, font); !written) return written.failure();
  return kavlo_local::zip_archive::zip_folder(folder, name);
}

}  // namespace

bool known_format(std::string_view format) {
  return format == kZip || kavlo_local::font_build::parse_format(format).has_value();
}

std::string file_name(const projects::FontInfo& font, std::string_view format) {
  return font.family_name + "-" + font.style_name + "." + std::string(format);
}

kavlo_local::font_model::Font to_model(const projects::FontInfo& font,
                                       const std::vector<projects::Glyph>& glyphs) {
  kavlo_local::font_model::Font out;
  out.family_name = font.family_name;
  out.style_name = font.style_name;
  out.units_per_em = font.units_per_em;
  // Filled by position: the order has to match the fields of the model's metrics, and two swapped
  // numbers would still compile.
  out.metrics = {font.ascender, font.descender, font.cap_height, font.x_height};
  for (const auto& glyph : glyphs) out.glyphs.push_back(glyph_json::model(glyph));
  return out;
}

support::Result<std::string> build(const projects::FontInfo& font,
                                   const std::vector<projects::Glyph>& glyphs,
                                   std::string_view format) {
  kavlo_local::font_model::Font model = to_model(font, glyphs);
  if (format == kZip) return zip_ufo(model, font.family_name + "-" + font.style_name + ".ufo");
  auto compiled = kavlo_local::font_build::parse_format(format);
  if (!compiled) return support::fail("Unknown export format");
  return kavlo_local::font_build::compile(model, *compiled);
}

}  // namespace cloud_dev::font_export
