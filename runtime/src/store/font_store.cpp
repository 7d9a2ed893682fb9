/*
 * Builds the in-memory copy of a project from disk and resolves what API calls refer to in it.
 * `load` reads the sources and calls `load_ufo` once per distinct UFO path, which reads the
 * metadata, then the layers with their glyphs, then the remaining property lists. A reload can
 * pass the earlier copy, whose unchanged glyphs are moved over as the last step. Revisions are
 * digests of file bytes, so they change with the bytes even where the parsed content stays equal.
 * Nothing here locks; callers do.
 */
#include "store/font_store.hpp"

#include <cinttypes>
#include <cstdio>
#include <set>

#include "files/files.hpp"
#include "project/designspace.hpp"
#include "project/glif.hpp"
#include "store/glyph_json.hpp"
#include "store/lookup.hpp"
#include "support/atomic_file.hpp"

namespace kavlo_local::store {

namespace {

constexpr const char* kDefaultLayerName = "public.default";
constexpr const char* kDefaultLayerFolder = "glyphs";
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// What a reload of one layer can take over: the layer before (when it had one in the same
// folder) and the names of its files that changed, worked out once per layer so that each glyph
// costs a lookup of its file's name rather than a path built and compared.
struct LayerReuse {
  Layer* before = nullptr;
  std::set<std::string> changed;

  // Without an earlier copy both members stay empty and `entry` returns null for each glyph. The
  // layer is matched by folder, so one that was merely renamed still keeps its glyphs. Changed
  // paths count only if their parent equals `folder` as spelled here, the UFO's path joined with
  // the layer's folder.
  LayerReuse(const Reuse& reuse, const fs::path& folder, const std::string& layer_folder) {
    if (!reuse.before) return;
    for (auto& old_layer : reuse.before->layers) {
      if (old_layer.folder == layer_folder) before = &old_layer;
    }
    for (const auto& path : reuse.changed) {
      if (path.parent_path() == folder) changed.insert(path.filename().string());
    }
  }

  // The entry to keep for a glyph: same name, same file, and that file unchanged.
  GlyphEntry* entry(const std::string& name, const std::string& file) const {
    // The name is compared as well as the file, so a glyph that `contents.plist` now maps to
    // another file is read again even if neither file changed.
    if (!before || changed.count(file)) return nullptr;
    auto found = before->glyphs.find(name);
    if (found == before->glyphs.end() || found->second.file != file) return nullptr;
    return &found->second;
  }
};

// Glyphs a reload takes over: each new entry holds the old one's file and revision at first,
// and its outline is moved over only once the whole UFO has been read, so that a reload that
// fails leaves the copy before whole.
using Taken = std::vector<std::pair<GlyphEntry*, GlyphEntry*>>;  // new entry, old entry

// Fills `layer` from its `contents.plist`, which alone decides which glyphs exist: a .glif file it
// does not list is ignored. Kept glyphs are noted in `taken`, and the rest are parsed at once.
support::Status load_layer(Ufo& ufo, Layer& layer, const Reuse& reuse, Taken& taken) {
  fs::path folder = ufo.path / layer.folder;
  auto contents = plist::read(folder / "contents.plist");
  if (!contents) return contents.failure();
  if (!contents->is_object()) {
    return support::fail((folder / "contents.plist").string() + ": not a dict");
  }
  layer.contents = std::move(*contents);
  const LayerReuse reusable(reuse, folder, layer.folder);
  std::string read_only;
  for (const auto& [name, file] : layer.contents.items()) {
    // A slash would let the entry point outside the layer's folder.
    if (!file.is_string() || file.get<std::string>().find('/') != std::string::npos) {
      return support::fail((folder / "contents.plist").string() + ": invalid file for glyph " +
                           name);
    }
    if (GlyphEntry* kept = reusable.entry(name, file.get<std::string>())) {
      // Until `load_ufo` finishes, this entry has a file and a revision but an empty outline.
      // `taken` stores the address of the map's element, which stays valid when the map grows or
      // is moved along with its layer.
      auto placed = layer.glyphs.emplace(name, GlyphEntry{{}, kept->file, kept->revision, {}});
      taken.emplace_back(&placed.first->second, kept);
      continue;
    }
    auto entry = read_glyph(folder, name, file.get<std::string>(), &read_only);
    if (!entry) return entry.failure();
    layer.glyphs.emplace(name, std::move(*entry));
  }
  // The first reason found is kept, so the message about UFO format 2, set before the layers are
  // read, wins over one about a single glyph.
  if (!read_only.empty() && !ufo.read_only) ufo.read_only = read_only;
  return {};
}

support::Status load_layers(Ufo& ufo, const Reuse& reuse, Taken& taken) {
  // UFO 2 has no `layercontents.plist`, so an equivalent list with one layer is made up, and the
  // loop below handles both formats.
  if (ufo.format_version < 3) {
    ufo.layer_contents =
        plist::Value::array({plist::Value::array({kDefaultLayerName, kDefaultLayerFolder})});
  } else {
    auto layers = plist::read(ufo.path / "layercontents.plist");
    if (!layers) return layers.failure();
    ufo.layer_contents = std::move(*layers);
  }
  std::string where = (ufo.path / "layercontents.plist").string();
  if (!ufo.layer_contents.is_array()) return support::fail(where + ": not an array");
  bool has_default = false;
  for (const auto& entry : ufo.layer_contents) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string() ||
        entry[1].get<std::string>().find('/') != std::string::npos) {
      return support::fail(where + ": a layer is not a name and a folder");
    }
    Layer layer{entry[0].get<std::string>(), entry[1].get<std::string>()};
    if (layer.folder == kDefaultLayerFolder) {
      // The layer is pushed further down, so the current size is the index it will get: 1 if it is
      // the second in the list.
      ufo.default_layer = ufo.layers.size();
      has_default = true;
    }
    if (auto loaded = load_layer(ufo, layer, reuse, taken); !loaded) return loaded;
    ufo.layers.push_back(std::move(layer));
  }
  if (!has_default) return support::fail(where + ": no layer is in the folder \"glyphs\"");
  return {};
}

std::string text_of(const plist::Value& info, const char* key) {
  // A missing key and a value that is not a string both give an empty text.
  return info.contains(key) && info[key].is_string() ? info[key].get<std::string>() : "";
}

// A save cut short (the process killed between writing its temporary file and renaming it)
// leaves that file behind in the folder of the file it replaces; the file itself is whole, old or
// new. What ended runs left goes when the project opens; other programs' files stay.
void remove_stray_temporaries(const Ufo& ufo) {
  support::remove_abandoned_temporaries(ufo.path);
  for (const auto& layer : ufo.layers) {
    support::remove_abandoned_temporaries(ufo.path / layer.folder);
  }
}

}  // namespace

// 64-bit FNV-1a, written as 16 hex digits with leading zeros; the buffer has one more place for
// the terminator. Empty input leaves the offset unchanged and gives `cbf29ce484222325`, so an
// empty file still differs from an absent one. The hash detects changes and is not cryptographic.
std::string digest(std::string_view bytes) {
  uint64_t hash = kFnvOffset;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= kFnvPrime;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  // Never the revision of nothing.
  return text == std::string_view(kAbsent) ? "00" : text;
}

// Returns the first layer of that name, or null. The pointer goes into `layers` and is invalid
// once that vector reallocates.
Layer* Ufo::layer(const std::string& name) {
  for (auto& candidate : layers) {
    if (candidate.name == name) return &candidate;
  }
  return nullptr;
}

std::vector<std::string> Ufo::order(const Layer& layer) const {
  std::vector<std::string> names;
  std::set<std::string> listed;
  // The listed order may name glyphs that this layer lacks, or name one twice; both are skipped.
  // With the order B, A, B, X and a layer holding A, B and C, the result is B, A, C.
  if (lib.value.contains("public.glyphOrder") && lib.value["public.glyphOrder"].is_array()) {
    for (const auto& name : lib.value["public.glyphOrder"]) {
      if (name.is_string() && layer.glyphs.count(name.get<std::string>()) &&
          listed.insert(name.get<std::string>()).second) {
        names.push_back(name.get<std::string>());
      }
    }
  }
  for (const auto& [name, file] : layer.contents.items()) {
    if (!listed.count(name) && layer.glyphs.count(name)) names.push_back(name);
  }
  return names;
}

support::Result<PlistFile> read_plist(const fs::path& path) {
  PlistFile file;
  auto bytes = files::read(path);
  if (!bytes) {
    std::error_code error;
    // Only a file that certainly does not exist counts as an empty dict with the revision
    // `kAbsent`. One that exists but cannot be read is a failure, so that it is not mistaken for
    // an absent file.
    if (!fs::exists(path, error) && !error) return file;
    return bytes.failure();
  }
  auto value = plist::read_text(*bytes, path.string());
  if (!value) return value.failure();
  if (!value->is_object()) return support::fail(path.string() + ": not a dict");
  file.value = std::move(*value);
  file.revision = digest(*bytes);
  return file;
}

support::Result<GlyphEntry> read_glyph(const fs::path& folder, const std::string& name,
                                       const std::string& file, std::string* read_only) {
  auto bytes = files::read(folder / file);
  if (!bytes) return bytes.failure();
  glif::Version version;
  auto glyph = glif::read_text(*bytes, (folder / file).string(), &version);
  if (!glyph) return glyph.failure();
  // `read_only` may be null, and it keeps the first message it is given. An unwritable format does
  // not fail the read.
  if (!version.writable() && read_only && read_only->empty()) {
    *read_only = (folder / file).string() + " has GLIF format " + std::to_string(version.format) +
                 "." + std::to_string(version.minor) +
                 ", which kavlo-local reads but does not write.";
  }
  // The name from `contents.plist` takes the place of the one the file gives, so the glyph agrees
  // with its key in the layer.
  glyph->name = name;
  return GlyphEntry{std::move(*glyph), file, digest(*bytes), {}};
}

// Reads a whole UFO of format 2 or 3, or fails with the first problem met. With an empty `reuse`
// each glyph is parsed from disk.
support::Result<std::unique_ptr<Ufo>> load_ufo(const fs::path& path, const Reuse& reuse) {
  auto ufo = std::make_unique<Ufo>();
  ufo->path = path;
  auto meta = plist::read(path / "metainfo.plist");
  if (!meta) return meta.failure();
  if (!meta->is_object() || !meta->contains("formatVersion") ||
      !(*meta)["formatVersion"].is_number_integer()) {
    return support::fail(path.string() + ": metainfo.plist has no format version");
  }
  ufo->format_version = (*meta)["formatVersion"].get<int>();
  if (ufo->format_version < 2 || ufo->format_version > 3) {
    return support::fail(path.string() + ": UFO format " + std::to_string(ufo->format_version) +
                         " is not supported");
  }
  if (ufo->format_version == 2) {
    ufo->read_only = path.string() +
                     " is a UFO of format 2, which kavlo-local reads but does not "
                     "write; save it as UFO 3 to edit it.";
  }
  Taken taken;
  if (auto loaded = load_layers(*ufo, reuse, taken); !loaded) return loaded.failure();
  // Each entry pairs a file name with a pointer to the `Ufo` member it fills. An absent file is
  // fine here, as `read_plist` turns it into an empty dict.
  for (const auto& [name, field] : kPlistFiles) {
    auto file = read_plist(path / name);
    if (!file) return file.failure();
    (*ufo).*field = std::move(*file);
  }
  // Nothing after this point can return a failure, so the old copy is emptied only for a reload
  // that succeeds. The cached JSON moves too, as it contains the revision, which is the same.
  for (auto [placed, kept] : taken) {
    placed->glyph = std::move(kept->glyph);
    placed->json = std::move(kept->json);
  }
  return ufo;
}

namespace {

// Whether a source sits at the default location (axes it does not name are at their default).
bool at_default(const designspace::Source& source, const Json& default_location) {
  for (const auto& [axis, value] : default_location.items()) {
    // With defaults of weight 400 and width 100, a source that gives just weight 400 is at the
    // default and one with weight 700 is not. An empty default location makes every source match.
    if (source.location.contains(axis) && source.location[axis] != value) return false;
  }
  return true;
}

}  // namespace

support::Result<Store> load(const project::Project& project) {
  Store store;
  store.project = project;
  designspace::Document document;
  if (project.kind == project::Kind::kDesignspace) {
    auto read = designspace::read_document(project.path);
    if (!read) return read.failure();
    document = std::move(*read);
    store.axes = document.axes;
    store.instances = document.instances;
  } else {
    // A project that is not a designspace is treated as a document with one source, so the loop
    // below serves both kinds. It needs at least one master.
    document.sources.push_back({project.masters.front().key, "", project.path});
  }
  std::map<fs::path, size_t> by_path;
  for (size_t i = 0; i < document.sources.size(); ++i) {
    const auto& read = document.sources[i];
    // The project resolved the masters' paths when it opened them.
    fs::path path = i < project.masters.size() ? project.masters[i].path : read.path;
    // Sources that name the same path, such as two layers of one UFO, share one loaded copy and
    // hold its index. Paths are compared as spelled.
    auto known = by_path.find(path);
    if (known == by_path.end()) {
      auto ufo = load_ufo(path, {});
      if (!ufo) return ufo.failure();
      // A UFO that refuses writes is left untouched on disk.
      if (!(*ufo)->read_only) remove_stray_temporaries(**ufo);
      known = by_path.emplace(path, store.ufos.size()).first;
      store.ufos.push_back(std::move(*ufo));
    }
    // The UFO itself lives on the heap, so growth of `store.ufos` does not move it.
    Ufo& ufo = *store.ufos[known->second];
    if (read.layer && !ufo.layer(*read.layer)) {
      return support::fail(project.path.string() + ": the source " + read.key +
                           " names the layer \"" + *read.layer + "\", which " + path.string() +
                           " does not have");
    }
    Source source{read.key, read.key, known->second, read.layer};
    source.location = read.location;
    source.is_default = at_default(read, document.default_location);
    source.family_name =
        read.family_name.empty() ? text_of(ufo.info.value, "familyName") : read.family_name;
    source.style_name =
        read.style_name.empty() ? text_of(ufo.info.value, "styleName") : read.style_name;
    store.sources.push_back(std::move(source));
  }
  return store;
}

Answer json_answer(int status, const Json& body, std::optional<std::string> revision) {
  // Invalid UTF-8 is replaced rather than thrown on, so text taken from a project's files cannot
  // stop the answer from being built.
  return {status, body.dump(-1, ' ', false, Json::error_handler_t::replace), std::move(revision)};
}

Answer error_answer(int status, const std::string& text) {
  return json_answer(status, Json{{"error", text}});
}

// Turns the names in a call into pointers into `store`, which hold only until the store's contents
// change. Without a source name the first source is used; a store without sources fails.
support::Result<Found> find(Store& store, const Target& target) {
  Found found;
  if (!target.source && !store.sources.empty()) found.source = &store.sources.front();
  for (auto& source : store.sources) {
    if (target.source && source.id == *target.source) found.source = &source;
  }
  if (!found.source)
    return support::fail("The project has no source \"" + target.source.value_or("") + "\".");
  found.ufo = store.ufos[found.source->ufo].get();
  // The layer comes from the call if it names one, then from the source, then from the UFO's
  // default.
  std::string layer = target.layer          ? *target.layer
                      : found.source->layer ? *found.source->layer
                                            : found.ufo->layers[found.ufo->default_layer].name;
  found.layer = found.ufo->layer(layer);
  if (!found.layer) {
    return support::fail("The source \"" + found.source->id + "\" has no layer \"" + layer + "\".");
  }
  if (target.name) {
    // An unknown glyph name is not a failure here: the glyph pointer is just not set, and the
    // caller decides what that means.
    auto glyph = found.layer->glyphs.find(*target.name);
    if (glyph != found.layer->glyphs.end()) found.glyph = &glyph->second;
  }
  return found;
}

const std::string& glyph_text(GlyphEntry& entry) {
  // The text is made once and kept, so code that changes the glyph or its revision must clear
  // `json`, or the old text is sent again.
  if (entry.json.empty()) {
    entry.json = glyph_json::to_text(entry.glyph);
    // Drops the closing brace to add one more member: `{"name":"A"}` becomes
    // `{"name":"A","revision":"..."}`. This relies on `to_text` giving an object with at least one
    // member and nothing after its brace.
    entry.json.pop_back();
    entry.json += ",\"revision\":" + Json(entry.revision).dump() + "}";
  }
  return entry.json;
}

// Gives null when the layer is the source's own, meaning the one it names or else the UFO's
// default, and the layer's name otherwise. A source without a layer thus gives null for the
// default layer and `"sketch"` for a layer of that name that is not the default.
Json layer_json(const Found& found) {
  bool own = found.source->layer ? found.layer->name == *found.source->layer
                                 : found.layer == &found.ufo->layers[found.ufo->default_layer];
  return own ? Json(nullptr) : Json(found.layer->name);
}

}  // namespace kavlo_local::store
