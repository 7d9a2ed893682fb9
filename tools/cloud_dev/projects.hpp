#pragma once

// Projects as the store keeps them: their font info, groups and kerning, the members and
// their access, glyphs with a revision each, and images. Every function here runs inside a
// transaction that the caller opened.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cloud_dev/store.hpp"

namespace cloud_dev::projects {

enum class Access { kOwner, kEdit, kView };

std::string_view access_name(Access access);

struct Summary {
  std::string uid;
  std::string name;
  Access access = Access::kView;
};

// What a user may do with a project, and the project's row.
struct Membership {
  std::int64_t project_id = 0;
  std::string uid;
  Access access = Access::kView;
};

// A glyph's content as the font API carries it, already checked: `outline` is the rest of the
// glyph's model beyond name, unicodes and width (contours, components, anchors, guidelines,
// note, image, lib and height).
struct GlyphData {
  double width = 0;
  nlohmann::json unicodes = nlohmann::json::array();
  nlohmann::json outline = nlohmann::json::object();
};

struct Glyph {
  std::string name;
  GlyphData data;
  std::int64_t revision = 0;
};

struct Image {
  std::string signed_id;
  std::string filename;
  std::string content_type;
};

// The names and metrics an export needs, read from the font info.
struct FontInfo {
  std::string family_name;
  std::string style_name = "Regular";
  int units_per_em = 1000;
  double ascender = 750;
  double descender = -250;
  double cap_height = 700;
  double x_height = 500;
};

struct Project {
  std::int64_t id = 0;
  std::string uid;
  std::string name;
  Access access = Access::kView;
  std::int64_t revision = 0;
  FontInfo font;
  std::vector<Glyph> glyphs;  // in the project's glyph order; outlines left empty
  std::vector<Image> images;
};

// The projects the user is a member of, by name.
std::vector<Summary> list(store::Connection& db, std::int64_t user_id);

// The user's membership of the project with that uid; nothing when the project does not exist
// or the user is not a member.
std::optional<Membership> membership(store::Connection& db, std::int64_t user_id,
                                     std::string_view uid);

// The project with its glyph list (without contours) and images, as the member sees it.
Project project(store::Connection& db, const Membership& member);

FontInfo font_info(store::Connection& db, std::int64_t project_id);

// Every glyph with its outline, in the project's glyph order.
std::vector<Glyph> glyphs(store::Connection& db, std::int64_t project_id);

std::optional<Glyph> glyph(store::Connection& db, std::int64_t project_id, std::string_view name);

struct Stale {
  std::int64_t current = 0;
};
struct Saved {
  std::int64_t revision = 0;
};

// Replaces the glyph, or adds it at the end of the glyph order, when its revision is still
// `expected` (a glyph that does not exist has revision 0). The project's revision counts every
// change.
std::variant<Stale, Saved> put_glyph(store::Connection& db, std::int64_t project_id,
                                     std::string_view name, std::int64_t expected,
                                     const GlyphData& data);

// Whether a glyph `name` with `data` would contain itself through its components.
bool contains_itself(store::Connection& db, std::int64_t project_id, std::string_view name,
                     const GlyphData& data);

// The glyphs that use `name` as a component, sorted.
struct Used {
  std::vector<std::string> users;
};
// Removes the glyph when its revision is still `expected` and no glyph uses it.
std::variant<Stale, Used, Saved> delete_glyph(store::Connection& db, std::int64_t project_id,
                                              std::string_view name, std::int64_t expected);

// The whole font info ({"familyName", "unitsPerEm", …}, any key kept) and its revision.
struct Info {
  nlohmann::json info = nlohmann::json::object();
  std::int64_t revision = 0;
};
Info info(store::Connection& db, std::int64_t project_id);
std::variant<Stale, Saved> put_info(store::Connection& db, std::int64_t project_id,
                                    std::int64_t expected, const nlohmann::json& info);

// Groups ({group: [glyph names]}) and kerning ({first: {second: value}}), one resource.
struct Kerning {
  nlohmann::json groups = nlohmann::json::object();
  nlohmann::json kerning = nlohmann::json::object();
  std::int64_t revision = 0;
};
Kerning kerning(store::Connection& db, std::int64_t project_id);
std::variant<Stale, Saved> put_kerning(store::Connection& db, std::int64_t project_id,
                                       std::int64_t expected, const Kerning& kerning);

struct ImageBytes {
  std::string content_type;
  std::string bytes;
};

std::optional<ImageBytes> image(store::Connection& db, std::int64_t project_id,
                                std::string_view signed_id);

// For filling a new store.
std::int64_t create_project(store::Connection& db, std::string_view name, const FontInfo& font);
void add_member(store::Connection& db, std::int64_t project_id, std::int64_t user_id,
                Access access);
// The new image's signed id.
std::string add_image(store::Connection& db, std::int64_t project_id, std::string_view filename,
                      std::string_view content_type, std::string_view bytes);

}  // namespace cloud_dev::projects
