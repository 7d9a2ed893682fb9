#pragma once

// The project a session serves, held in memory: every UFO of it parsed once, each glyph with the
// revision of its .glif bytes. The font API's reads answer from here; its writes change exactly
// the files they must and then this copy; changes that other programs make on disk are read in
// again by `refresh`. Callers serialise all access (one lock per project).

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/font_model.hpp"
#include "project/plist.hpp"
#include "project/project.hpp"
#include "support/result.hpp"

namespace kavlo_local::store {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A digest of a file's bytes: the revision of what it holds. "0" is the revision of nothing.
std::string digest(std::string_view bytes);
inline constexpr const char* kAbsent = "0";

struct GlyphEntry {
  font_model::Glyph glyph;
  std::string file;      // in the layer's folder
  std::string revision;  // of the file's bytes
  std::string json;      // the glyph as the API sends it, made on first use
};

struct Layer {
  std::string name;
  std::string folder;   // relative to the UFO
  plist::Value contents = plist::Value::object();  // contents.plist as read: glyph name → file
  std::map<std::string, GlyphEntry> glyphs = {};
};

// A property list file of the UFO as read; `revision` is kAbsent when the file does not exist.
struct PlistFile {
  plist::Value value = plist::Value::object();
  std::string revision = kAbsent;
};

struct Ufo {
  fs::path path;
  int format_version = 3;
  std::optional<std::string> read_only;  // why writes are refused
  std::vector<Layer> layers;             // in layercontents order
  size_t default_layer = 0;
  plist::Value layer_contents = plist::Value::array();
  PlistFile info, groups, kerning, lib;

  Layer* layer(const std::string& name);
  // The layer's glyph names in glyph order: lib.plist's public.glyphOrder, then the rest in
  // contents.plist order.
  std::vector<std::string> order(const Layer& layer) const;
};

struct Source {
  std::string id;
  std::string name;
  size_t ufo = 0;
  std::optional<std::string> layer;  // null for the UFO's default layer
  Json location = Json::object();
  bool is_default = true;
  std::string family_name = {}, style_name = {};  // the designspace's, else the UFO's font info
};

struct Store {
  project::Project project;
  std::vector<std::unique_ptr<Ufo>> ufos;
  std::vector<Source> sources;
  Json axes = Json::array();
  Json instances = Json::array();
};

support::Result<Store> load(const project::Project& project);
// What a reload can take over from the copy before: every glyph whose file is not `changed`.
// A reload that succeeds moves those glyphs' outlines out of `before`, which keeps their files and
// revisions (enough to tell what changed); one that fails leaves `before` as it was.
struct Reuse {
  Ufo* before = nullptr;
  std::set<fs::path> changed;
};
support::Result<std::unique_ptr<Ufo>> load_ufo(const fs::path& path, const Reuse& reuse);

// What a call answers: its status, a JSON body, and for one resource its revision (the ETag).
struct Answer {
  int status = 200;
  std::string body;
  std::optional<std::string> revision;
};
Answer json_answer(int status, const Json& body, std::optional<std::string> revision = {});
Answer error_answer(int status, const std::string& text);

// A change to announce: kind is glyphs, info, kerning, layers or project.
struct Notice {
  std::string kind;
  std::string source;
  std::optional<std::string> layer;
  std::vector<std::string> names;
};

// What a call names in its query.
struct Target {
  std::optional<std::string> source;
  std::optional<std::string> layer;
  std::optional<std::string> name;
};

// Reads (docs/editor-api.md, "Local calls").
Json project_json(const Store& store);
Answer layers(Store& store, const Target& target);
Answer glyph_list(Store& store, const Target& target);
Answer outlines(Store& store, const Target& target);
Answer glyph(Store& store, const Target& target);
Answer font_info(Store& store, const Target& target);
Answer kerning(Store& store, const Target& target);

// Writes: `if_match` is the request's If-Match header, when it has one. Notices of what changed
// are added to `notices`.
struct Write {
  std::optional<std::string> if_match;
  std::vector<Notice>& notices;
};
Answer put_glyph(Store& store, const Target& target, const Json& body, const Write& write);
Answer delete_glyph(Store& store, const Target& target, const Write& write);
Answer rename_glyph(Store& store, const Target& target, const Json& body, const Write& write);
Answer add_layer(Store& store, const Target& target, const Json& body, const Write& write);
Answer put_font_info(Store& store, const Target& target, const Json& body, const Write& write);
Answer put_kerning(Store& store, const Target& target, const Json& body, const Write& write);

// The folders whose changes `refresh` reads: the designspace's and each UFO's with its layers.
std::vector<fs::path> watched_folders(const Store& store);

// Reads the changed files in again and says what differs from the copy in memory; files whose
// bytes are what the store already holds (its own writes) give no notice.
std::vector<Notice> refresh(Store& store, const std::vector<fs::path>& changed);

}  // namespace kavlo_local::store
