/*
 * Keeps projects, members, glyphs, font info, kerning and images in SQL rows, with the JSON parts
 * stored as text. Access for a user starts at membership(), whose project id the other functions
 * take without checking it again. Writes to glyphs, info and kerning are optimistic: the stored
 * revision is compared with the one the caller started from, and a difference gives back Stale
 * with nothing changed. The compare and the write after it are separate statements, so they hold
 * together only inside the caller's one transaction.
 */
#include "cloud_dev/projects.hpp"

#include <set>
#include <type_traits>

#include "cloud_dev/secrets.hpp"

namespace cloud_dev::projects {

namespace {

constexpr std::size_t kUidLength = 12;
// The 32 symbols leave out l, o, 0 and 1, which are easy to misread. Twelve of them allow 32^12,
// or 2^60, different uids.
constexpr std::string_view kUidLetters = "abcdefghijkmnpqrstuvwxyz23456789";
constexpr std::size_t kSignedIdBytes = 24;

Access parse_access(const std::string& text) {
  if (text == "owner") return Access::kOwner;
  if (text == "edit") return Access::kEdit;
  // Text other than the two names above, be it "view" or an unknown word, gives the least access.
  return Access::kView;
}

// Stored JSON was checked before it was written; a row edited by hand into something else
// reads as empty rather than failing every call.
nlohmann::json stored_array(const std::string& text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  // With exceptions turned off, broken text parses to a discarded value, which is not an array, so
  // it takes the same path as valid JSON of another kind.
  return value.is_array() ? value : nlohmann::json::array();
}

nlohmann::json stored_object(const std::string& text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  return value.is_object() ? value : nlohmann::json::object();
}

// The project's revision counts every glyph change.
void bump_revision(store::Connection& db, std::int64_t project_id) {
  // Called by put_glyph and delete_glyph. Info and kerning have revision columns of their own and
  // leave this one alone.
  db.prepare("UPDATE projects SET revision = revision + 1 WHERE id = ?").bind(project_id).run();
}

}  // namespace

// add_member stores these words and parse_access reads them back, so the two must change together;
// a word that parse_access does not know comes back as view.
std::string_view access_name(Access access) {
  switch (access) {
    case Access::kOwner:
      return "owner";
    case Access::kEdit:
      return "edit";
    case Access::kView:
      break;
  }
  return "view";
}

std::vector<Summary> list(store::Connection& db, std::int64_t user_id) {
  // Starting from the members table keeps projects without a row for this user out. The uid breaks
  // ties between equal names, so the order is the same on each call.
  auto query = db.prepare(
      "SELECT projects.uid, projects.name, members.access FROM members "
      "JOIN projects ON projects.id = members.project_id "
      "WHERE members.user_id = ? ORDER BY projects.name, projects.uid");
  query.bind(user_id);
  std::vector<Summary> found;
  while (query.next()) {
    found.push_back({query.text(0), query.text(1), parse_access(query.text(2))});
  }
  return found;
}

std::optional<Membership> membership(store::Connection& db, std::int64_t user_id,
                                     std::string_view uid) {
  auto query = db.prepare(
      "SELECT projects.id, projects.uid, members.access FROM projects "
      "JOIN members ON members.project_id = projects.id AND members.user_id = ? "
      "WHERE projects.uid = ?");
  // The user id fills the mark in the join condition and the uid the one in WHERE, so the order of
  // the two matters.
  query.bind(user_id, uid);
  if (!query.next()) return std::nullopt;
  return Membership{query.integer(0), query.text(1), parse_access(query.text(2))};
}

FontInfo font_info(store::Connection& db, std::int64_t project_id) {
  // Goes through info(), so a missing project or unreadable JSON becomes an empty object and the
  // defaults of FontInfo stand.
  nlohmann::json stored = info(db, project_id).info;
  FontInfo font;
  auto text = [&](const char* key, std::string& field) {
    // A key that is absent or of the wrong type leaves the field's default, so {"familyName": "A",
    // "styleName": 5} gives the style "Regular".
    if (stored.contains(key) && stored[key].is_string()) field = stored[key].get<std::string>();
  };
  auto number = [&](const char* key, auto& field) {
    if (stored.contains(key) && stored[key].is_number()) {
      // Converts to the field's own type: units per em is an int, so a stored 1000.5 is read as
      // 1000, while the other metrics keep their fraction.
      field = stored[key].get<std::remove_reference_t<decltype(field)>>();
    }
  };
  text("familyName", font.family_name);
  text("styleName", font.style_name);
  number("unitsPerEm", font.units_per_em);
  number("ascender", font.ascender);
  number("descender", font.descender);
  number("capHeight", font.cap_height);
  number("xHeight", font.x_height);
  return font;
}

Info info(store::Connection& db, std::int64_t project_id) {
  auto query = db.prepare("SELECT info, info_revision FROM projects WHERE id = ?");
  query.bind(project_id);
  if (!query.next()) return {};
  return {stored_object(query.text(0)), query.integer(1)};
}

std::variant<Stale, Saved> put_info(store::Connection& db, std::int64_t project_id,
                                    std::int64_t expected, const nlohmann::json& info) {
  // Qualified because the parameter `info` hides the function of that name.
  Info current = projects::info(db, project_id);
  if (current.revision != expected) return Stale{current.revision};
  // Saving what is already stored keeps the revision, so other editors do not become stale over a
  // change that changed nothing.
  if (info == current.info) return Saved{current.revision};
  db.prepare("UPDATE projects SET info = ?, info_revision = info_revision + 1 WHERE id = ?")
      .bind(info.dump(), project_id)
      .run();
  // Equals the column after the UPDATE's own increment because nothing else can write between the
  // read and here: with 4 stored and 4 expected, the row and the answer both become 5.
  return Saved{current.revision + 1};
}

Kerning kerning(store::Connection& db, std::int64_t project_id) {
  auto query = db.prepare("SELECT groups, kerning, kerning_revision FROM projects WHERE id = ?");
  query.bind(project_id);
  if (!query.next()) return {};
  return {stored_object(query.text(0)), stored_object(query.text(1)), query.integer(2)};
}

std::variant<Stale, Saved> put_kerning(store::Connection& db, std::int64_t project_id,
                                       std::int64_t expected, const Kerning& kerning) {
  Kerning current = projects::kerning(db, project_id);
  // Groups and kerning share one revision, so an edit to either makes a pending edit of the other
  // stale.
  if (current.revision != expected) return Stale{current.revision};
  if (kerning.groups == current.groups && kerning.kerning == current.kerning) {
    return Saved{current.revision};
  }
  db.prepare(
        "UPDATE projects SET groups = ?, kerning = ?, kerning_revision = kerning_revision + 1 "
        "WHERE id = ?")
      .bind(kerning.groups.dump(), kerning.kerning.dump(), project_id)
      .run();
  return Saved{current.revision + 1};
}

Project project(store::Connection& db, const Membership& member) {
  Project found;
  // Id, uid and access are copied from the membership, so the caller must have looked it up in the
  // same transaction for them to match the rows read below.
  found.id = member.project_id;
  found.uid = member.uid;
  found.access = member.access;
  found.font = font_info(db, member.project_id);
  auto row = db.prepare("SELECT name, revision FROM projects WHERE id = ?");
  row.bind(member.project_id);
  if (row.next()) {
    found.name = row.text(0);
    found.revision = row.integer(1);
  }
  // The outline column is not selected, which keeps the list small; glyphs() and glyph() are the
  // ways to get outlines.
  auto glyph_rows = db.prepare(
      "SELECT name, unicodes, width, revision FROM glyphs WHERE project_id = ? "
      "ORDER BY position");
  glyph_rows.bind(member.project_id);
  while (glyph_rows.next()) {
    Glyph glyph;
    glyph.name = glyph_rows.text(0);
    glyph.data.unicodes = stored_array(glyph_rows.text(1));
    glyph.data.width = glyph_rows.real(2);
    glyph.revision = glyph_rows.integer(3);
    found.glyphs.push_back(std::move(glyph));
  }
  auto image_rows = db.prepare(
      "SELECT signed_id, filename, content_type FROM images WHERE project_id = ? ORDER BY id");
  image_rows.bind(member.project_id);
  while (image_rows.next()) {
    found.images.push_back({image_rows.text(0), image_rows.text(1), image_rows.text(2)});
  }
  return found;
}

std::vector<Glyph> glyphs(store::Connection& db, std::int64_t project_id) {
  auto query = db.prepare(
      "SELECT name, unicodes, width, outline, revision FROM glyphs WHERE project_id = ? "
      "ORDER BY position");
  query.bind(project_id);
  std::vector<Glyph> found;
  while (query.next()) {
    // GlyphData starts with the width, while the query returns unicodes first, hence column 2
    // before column 1.
    found.push_back({query.text(0),
                     {query.real(2), stored_array(query.text(1)), stored_object(query.text(3))},
                     query.integer(4)});
  }
  return found;
}

std::optional<Glyph> glyph(store::Connection& db, std::int64_t project_id, std::string_view name) {
  auto query = db.prepare(
      "SELECT name, unicodes, width, outline, revision FROM glyphs "
      "WHERE project_id = ? AND name = ?");
  query.bind(project_id, name);
  if (!query.next()) return std::nullopt;
  return Glyph{query.text(0),
               {query.real(2), stored_array(query.text(1)), stored_object(query.text(3))},
               query.integer(4)};
}

std::variant<Stale, Saved> put_glyph(store::Connection& db, std::int64_t project_id,
                                     std::string_view name, std::int64_t expected,
                                     const GlyphData& data) {
  // Kept apart from the revision because it decides between UPDATE and INSERT. A new glyph
  // expected at 0 is inserted with revision 1; one stored at 3 and expected at 3 becomes 4;
  // expected at 2 it gives Stale{3}.
  auto current_row = db.prepare("SELECT revision FROM glyphs WHERE project_id = ? AND name = ?");
  current_row.bind(project_id, name);
  bool exists = current_row.next();
  std::int64_t current = exists ? current_row.integer(0) : 0;
  if (current != expected) return Stale{current};

  std::string unicodes = data.unicodes.dump();
  std::string outline = data.outline.dump();
  if (exists) {
    // The position is not touched, so a replaced glyph keeps its place in the order. Unlike
    // put_info, identical content still counts as a change.
    db.prepare(
          "UPDATE glyphs SET unicodes = ?, width = ?, outline = ?, revision = ? "
          "WHERE project_id = ? AND name = ?")
        .bind(unicodes, data.width, outline, current + 1, project_id, name)
        .run();
  } else {
    // ?1 is numbered so that the project id, bound once, also serves the subquery. The first glyph
    // gets position 1 and later ones the highest plus 1.
    db.prepare(
          "INSERT INTO glyphs (project_id, name, position, unicodes, width, outline, revision) "
          "VALUES (?1, ?2, (SELECT coalesce(max(position), 0) + 1 FROM glyphs "
          "WHERE project_id = ?1), ?3, ?4, ?5, 1)")
        .bind(project_id, name, unicodes, data.width, outline)
        .run();
  }
  bump_revision(db, project_id);
  return Saved{current + 1};
}

bool contains_itself(store::Connection& db, std::int64_t project_id, std::string_view name,
                     const GlyphData& data) {
  // Walks the component graph depth first, starting from the new data and not from the stored
  // glyph it would replace. If A is saved with base B and the stored B has base A, B is popped and
  // loaded, A is pushed, and popping A finds the name. Outlines must be JSON objects, since
  // value() throws on other kinds.
  std::vector<std::string> pending;
  auto add_bases = [&pending](const nlohmann::json& outline) {
    for (const auto& component : outline.value("components", nlohmann::json::array())) {
      if (component.contains("base") && component["base"].is_string()) {
        pending.push_back(component["base"]);
      }
    }
  };
  add_bases(data.outline);
  std::set<std::string> seen;
  while (!pending.empty()) {
    std::string base = std::move(pending.back());
    pending.pop_back();
    if (base == name) return true;
    // Expands each base once, which ends the walk on loops that do not pass through `name` and
    // saves work on shared bases.
    if (!seen.insert(base).second) continue;
    // A base that the project lacks has no components to follow and is skipped.
    if (auto found = glyph(db, project_id, base)) add_bases(found->data.outline);
  }
  return false;
}

std::variant<Stale, Used, Saved> delete_glyph(store::Connection& db, std::int64_t project_id,
                                              std::string_view name, std::int64_t expected) {
  auto found = glyph(db, project_id, name);
  std::int64_t current = found ? found->revision : 0;
  // A missing glyph is Stale{0} even when 0 was expected, as there is nothing to delete.
  if (current != expected || !found) return Stale{current};
  // json_each gives one row per component, so DISTINCT folds a glyph that uses the base twice. The
  // plain mark counts as parameter 1, which leaves ?2 for the name.
  auto users = db.prepare(
      "SELECT DISTINCT glyphs.name FROM glyphs, json_each(glyphs.outline, '$.components') AS part "
      "WHERE glyphs.project_id = ? AND glyphs.name != ?2 AND json_extract(part.value, '$.base') = ?2 "
      "ORDER BY glyphs.name");
  users.bind(project_id, name);
  Used used;
  while (users.next()) used.users.push_back(users.text(0));
  if (!used.users.empty()) return used;
  db.prepare("DELETE FROM glyphs WHERE project_id = ? AND name = ?").bind(project_id, name).run();
  bump_revision(db, project_id);
  // A glyph that does not exist has revision 0, so this is also what a later put_glyph must expect
  // to create it again.
  return Saved{0};
}

std::optional<ImageBytes> image(store::Connection& db, std::int64_t project_id,
                                std::string_view signed_id) {
  auto query =
      db.prepare("SELECT content_type, bytes FROM images WHERE project_id = ? AND signed_id = ?");
  // The project id is part of the match, so an id belonging to another project finds nothing.
  query.bind(project_id, signed_id);
  if (!query.next()) return std::nullopt;
  return ImageBytes{query.text(0), query.text(1)};
}

std::int64_t create_project(store::Connection& db, std::string_view name, const FontInfo& font) {
  // These keys must match the ones font_info() reads, or a new project would show default metrics.
  nlohmann::json info = {{"familyName", font.family_name}, {"styleName", font.style_name},
                         {"unitsPerEm", font.units_per_em}, {"ascender", font.ascender},
                         {"descender", font.descender},    {"capHeight", font.cap_height},
                         {"xHeight", font.x_height}};
  db.prepare("INSERT INTO projects (uid, name, info, created_at) VALUES (?, ?, ?, ?)")
      .bind(secrets::random_text(kUidLength, kUidLetters), name, info.dump(), store::now_ms())
      .run();
  // Must follow the insert directly, because another insert on this connection would change the
  // id. The project has no members until add_member is called.
  return db.last_insert_id();
}

void add_member(store::Connection& db, std::int64_t project_id, std::int64_t user_id,
                Access access) {
  // Adding a user again changes the access in place: view followed by edit leaves one row with
  // edit.
  db.prepare(
        "INSERT INTO members (project_id, user_id, access) VALUES (?, ?, ?) "
        "ON CONFLICT (project_id, user_id) DO UPDATE SET access = excluded.access")
      .bind(project_id, user_id, access_name(access))
      .run();
}

std::string add_image(store::Connection& db, std::int64_t project_id, std::string_view filename,
                      std::string_view content_type, std::string_view bytes) {
  std::string signed_id = secrets::random_url_safe(kSignedIdBytes);
  db.prepare(
        "INSERT INTO images (project_id, signed_id, filename, content_type, bytes) "
        "VALUES (?, ?, ?, ?, ?)")
      .bind(project_id, signed_id, filename, content_type, store::Blob{bytes})
      .run();
  return signed_id;
}

}  // namespace cloud_dev::projects
