/*
 * Fills a new store with two users and three sample projects, and does nothing on later starts.
 * Small builders produce points, contours, components and anchors as JSON; the glyph tables
 * combine them, and add_project wraps each glyph in the stored form. The fill_new_store function
 * checks a marker row in the meta table, hashes the passwords, then writes users, projects,
 * memberships and the marker in one transaction. Glyph coordinates are in font units with y
 * pointing up, while the sketch image counts its rows downwards.
 */
#include "cloud_dev/seed.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "cloud_dev/accounts.hpp"
#include "cloud_dev/png.hpp"
#include "cloud_dev/projects.hpp"
#include "cloud_dev/secrets.hpp"

namespace cloud_dev::seed {

namespace {

using nlohmann::json;

// A cubic Bézier quarter circle's handles are this fraction of the radius.
constexpr double kQuarterArc = 0.5523;
// The letters l and o and the digits 0 and 1 are left out because they are easily confused. The 32
// characters that remain give exactly 5 bits each.
constexpr std::string_view kPasswordLetters = "abcdefghijkmnpqrstuvwxyz23456789";

// Coordinates are stored as whole numbers, with halves rounded away from zero.
json point(double x, double y, const char* type) {
  return {{"x", static_cast<std::int64_t>(std::lround(x))},
          {"y", static_cast<std::int64_t>(std::lround(y))},
          {"type", type}};
}

// The contour closes by itself, so the first corner is not repeated at the end. The order of the
// corners sets the direction: outer shapes here run counter-clockwise and the hole in A clockwise.
json polygon(std::initializer_list<std::pair<double, double>> corners) {
  json contour = json::array();
  for (auto [x, y] : corners) contour.push_back(point(x, y, "line"));
  return contour;
}

// An ellipse of four cubic arcs starting at its bottom; counter-clockwise (an outer contour)
// unless `clockwise` (a counter).
json ellipse(double cx, double cy, double rx, double ry, bool clockwise) {
  // The anchors are bottom, right, top and left; swapping right and left reverses the direction
  // and keeps the start. For the outer O of the sans, the first arc runs from (350, -10) to (640,
  // 350) with handles at (510, -10) and (640, 151).
  std::vector<std::pair<double, double>> anchors = {
      {cx, cy - ry}, {cx + rx, cy}, {cx, cy + ry}, {cx - rx, cy}};
  if (clockwise) std::swap(anchors[1], anchors[3]);
  json contour = json::array();
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    auto [px, py] = anchors[i];
    // The index wraps, so the fourth arc ends at the first anchor. Its two handles are the last
    // points of the list and belong to the curve that closes the contour.
    auto [qx, qy] = anchors[(i + 1) % anchors.size()];
    contour.push_back(point(px, py, "curve"));
    // The handles leave each anchor along the ellipse's tangent there.
    if (px == cx) {
      // At the bottom or top anchor the curve leaves horizontally and arrives vertically; at a
      // side anchor it is the other way round. The exact comparison with cx works because those
      // two anchors hold cx unchanged, provided rx is not zero.
      contour.push_back(point(px + kQuarterArc * (qx - px), py, "offcurve"));
      contour.push_back(point(qx, qy + kQuarterArc * (py - qy), "offcurve"));
    } else {
      contour.push_back(point(px, py + kQuarterArc * (qy - py), "offcurve"));
      contour.push_back(point(qx + kQuarterArc * (px - qx), qy, "offcurve"));
    }
  }
  return contour;
}

// The same with quadratic arcs, as TrueType outlines draw: one handle at each corner of the
// bounding box, which gives a squarer shape.
json quadratic_oval(double cx, double cy, double rx, double ry, bool clockwise) {
  // Only the x offsets change sign, so both directions start at the bottom. With centre (280, 250)
  // and radii 230 and 260, the first arc goes from (280, -10) past the corner (510, -10) to (510,
  // 250).
  double turn = clockwise ? -1 : 1;
  json contour = json::array();
  contour.push_back(point(cx, cy - ry, "qcurve"));
  contour.push_back(point(cx + turn * rx, cy - ry, "offcurve"));
  contour.push_back(point(cx + turn * rx, cy, "qcurve"));
  contour.push_back(point(cx + turn * rx, cy + ry, "offcurve"));
  contour.push_back(point(cx, cy + ry, "qcurve"));
  contour.push_back(point(cx - turn * rx, cy + ry, "offcurve"));
  contour.push_back(point(cx - turn * rx, cy, "qcurve"));
  contour.push_back(point(cx - turn * rx, cy - ry, "offcurve"));
  return contour;
}

// One row of the glyph tables. The lists default to empty arrays because a default json value is
// null, and add_project stores them as they are.
struct SampleGlyph {
  const char* name;
  std::int64_t unicode;
  double width;
  json contours;  // arrays of points
  json components = json::array();
  json anchors = json::array();
};

// The transform is a 2 by 2 identity followed by the shift, so the base glyph is moved but neither
// scaled nor turned.
json component(const char* base, double dx, double dy) {
  return {{"base", base}, {"transform", {1, 0, 0, 1, dx, dy}}, {"identifier", nullptr}};
}

json anchor(const char* name, double x, double y) {
  return {{"name", name}, {"x", x}, {"y", y}, {"color", nullptr}, {"identifier", nullptr}};
}

// The accent's "_top" anchor is at (0, 720) and that of A is "top" at (325, 720), so Aacute shifts
// the accent by 325 and 0. That shift is written out by hand: when either anchor moves, the
// component and Aacute's own anchor must be changed too.
std::vector<SampleGlyph> sans_glyphs() {
  return {
      {"space", 0x20, 250, json::array()},
      {"A",
       0x41,
       650,
       {polygon({{20, 0},
                 {130, 0},
                 {185, 180},
                 {465, 180},
                 {520, 0},
                 {630, 0},
                 {385, 700},
                 {265, 700}}),
        polygon({{215, 280}, {325, 600}, {435, 280}})},
       json::array(),
       {anchor("top", 325, 720)}},
      {"H",
       0x48,
       700,
       {polygon({{80, 0},
                 {180, 0},
                 {180, 310},
                 {520, 310},
                 {520, 0},
                 {620, 0},
                 {620, 700},
                 {520, 700},
                 {520, 400},
                 {180, 400},
                 {180, 700},
                 {80, 700}})}},
      {"O", 0x4F, 700, {ellipse(350, 350, 290, 360, false), ellipse(350, 350, 190, 270, true)}},
      {"period", 0x2E, 220, {polygon({{60, 0}, {160, 0}, {160, 100}, {60, 100}})}},
      {"acutecomb",
       0x301,
       0,
       {polygon({{-40, 740}, {40, 740}, {110, 880}, {30, 880}})},
       json::array(),
       {anchor("_top", 0, 720)}},
      // Drawn from A and the accent, placed where their anchors meet.
      {"Aacute",
       0xC1,
       650,
       json::array(),
       {component("A", 0, 0), component("acutecomb", 325, 0)},
       {anchor("top", 325, 720)}},
  };
}

std::vector<SampleGlyph> serif_glyphs() {
  return {
      {"space", 0x20, 250, json::array()},
      {"I",
       0x49,
       320,
       {polygon({{30, 0},
                 {290, 0},
                 {290, 60},
                 {200, 60},
                 {200, 640},
                 {290, 640},
                 {290, 700},
                 {30, 700},
                 {30, 640},
                 {120, 640},
                 {120, 60},
                 {30, 60}})}},
      {"L",
       0x4C,
       560,
       {polygon({{40, 0},
                 {520, 0},
                 {520, 170},
                 {460, 170},
                 {440, 80},
                 {200, 80},
                 {200, 640},
                 {270, 640},
                 {270, 700},
                 {40, 700},
                 {40, 640},
                 {120, 640},
                 {120, 60},
                 {40, 60}})}},
      {"period", 0x2E, 220, {polygon({{60, 0}, {160, 0}, {160, 100}, {60, 100}})}},
  };
}

// The two round letters use different curve types, O cubic and o quadratic, so this project holds
// both kinds of outline. In each, the second contour runs clockwise to cut the hole.
std::vector<SampleGlyph> grotesk_glyphs() {
  return {
      {"space", 0x20, 250, json::array()},
      {"O", 0x4F, 740, {ellipse(370, 350, 320, 360, false), ellipse(370, 350, 215, 265, true)}},
      {"o",
       0x6F,
       560,
       {quadratic_oval(280, 250, 230, 260, false), quadratic_oval(280, 250, 140, 170, true)}},
      {"period", 0x2E, 220, {polygon({{60, 0}, {160, 0}, {160, 100}, {60, 100}})}},
  };
}

// A sketch for the project's image: a ring on paper, above a baseline.
std::string sketch_png() {
  constexpr int kWidth = 160, kHeight = 120;
  std::vector<png::Rgb> pixels;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Dividing by the half-width 34 and the half-height 42 turns the ellipse into a unit circle
      // around (80, 55). In row 55, x = 110 gives 0.88 and is ink, while x = 100 gives 0.59 and is
      // paper. The ring ends above row 97, so it does not touch the line in row 98.
      double dx = (x - 80) / 34.0, dy = (y - 55) / 42.0;
      double distance = std::sqrt(dx * dx + dy * dy);
      png::Rgb pixel{246, 243, 236};
      if (distance > 0.68 && distance < 1.0) pixel = {38, 38, 46};
      if (y == 98) pixel = {196, 70, 58};
      pixels.push_back(pixel);
    }
  }
  return png::encode(kWidth, kHeight, pixels);
}

// Opens no transaction itself; fill_new_store calls it inside its own, so that a project does not
// appear without its members.
std::int64_t add_project(store::Connection& db, const char* name, const char* family,
                         const std::vector<SampleGlyph>& glyphs) {
  projects::FontInfo font;
  font.family_name = family;
  std::int64_t id = projects::create_project(db, name, font);
  for (const auto& glyph : glyphs) {
    json contours = json::array();
    for (const auto& points : glyph.contours) {
      // The tables hold bare lists of points; the stored form wants each contour as an object with
      // an identifier beside its points.
      contours.push_back({{"identifier", nullptr}, {"points", points}});
    }
    projects::GlyphData data{glyph.width,
                             json::array({glyph.unicode}),
                             {{"contours", contours},
                              {"components", glyph.components},
                              {"anchors", glyph.anchors},
                              {"guidelines", json::array()},
                              {"note", nullptr},
                              {"image", nullptr},
                              {"lib", json::object()}}};
    (void)projects::put_glyph(db, id, glyph.name, 0, data);
  }
  return id;
}

// Only the presence of the row counts; its value, the time of seeding, is not read.
bool seeded(store::Connection& db) {
  auto query = db.prepare("SELECT 1 FROM meta WHERE key = 'seeded'");
  return query.next();
}

}  // namespace

// Four groups of four characters at 5 bits each make the 80 bits; the three hyphens add length but
// no randomness, for 19 characters in all.
std::string readable_password() {
  std::string password;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) password += '-';
    password += secrets::random_text(4, kPasswordLetters);
  }
  return password;
}

support::Result<Outcome> fill_new_store(store::Connection& db) {
  auto before = db.read([](store::Connection& db) {
    return std::pair(seeded(db), !accounts::find(db, kDesigner).has_value());
  });
  if (!before) return before.failure();
  // A store filled earlier returns here, with `seeded` false and no password, so later starts do
  // not pay for the hashing.
  if (before->first) return Outcome{};

  // Hashing takes a while on purpose: it happens before the transaction, not inside it.
  std::string designer_password = readable_password();
  auto designer_hash = secrets::hash_password(designer_password);
  if (!designer_hash) return designer_hash.failure();
  // The colleague's random password is neither kept nor returned, so nobody can sign in with it;
  // the account exists to share projects with the designer.
  auto colleague_hash = secrets::hash_password(secrets::random_hex(32));
  if (!colleague_hash) return colleague_hash.failure();

  return db.write([&](store::Connection& db) {
    // Checked again because the first look was outside this transaction, and another process may
    // have filled the store while the passwords were being hashed.
    if (seeded(db)) return Outcome{};
    Outcome outcome{true, std::nullopt};
    auto designer = accounts::find(db, kDesigner);
    if (!designer) {
      designer = accounts::set_password(db, kDesigner, *designer_hash);
      // The password is reported only when this call created the user. For an existing designer
      // the new hash is dropped and the old password stays valid.
      outcome.designer_password = designer_password;
    }
    auto colleague = accounts::find(db, kColleague);
    if (!colleague) colleague = accounts::set_password(db, kColleague, *colleague_hash);

    // The memberships cover the different cases for the designer and the colleague: the designer
    // owns the first two projects and may only view the third, while the colleague may edit the
    // first, is no member of the second and owns the third.
    std::int64_t sans = add_project(db, "Specimen Sans", "Specimen Sans", sans_glyphs());
    projects::add_member(db, sans, designer->id, projects::Access::kOwner);
    projects::add_member(db, sans, colleague->id, projects::Access::kEdit);
    projects::add_image(db, sans, "sketch.png", "image/png", sketch_png());

    std::int64_t serif = add_project(db, "Draft Serif", "Draft Serif", serif_glyphs());
    projects::add_member(db, serif, designer->id, projects::Access::kOwner);

    std::int64_t grotesk = add_project(db, "Shared Grotesk", "Shared Grotesk", grotesk_glyphs());
    projects::add_member(db, grotesk, colleague->id, projects::Access::kOwner);
    projects::add_member(db, grotesk, designer->id, projects::Access::kView);

    // The marker is written in the same transaction as the samples, so a failed start leaves
    // neither and the next start tries again.
    db.prepare("INSERT INTO meta (key, value) VALUES ('seeded', ?)")
        .bind(std::to_string(store::now_ms()))
        .run();
    return outcome;
  });
}

}  // namespace cloud_dev::seed
