// Changes on disk read back into the store. A UFO with a changed file is read again, taking over
// every glyph whose file did not change, and compared with the copy before: what differs is
// announced. The store's own writes left the same bytes in memory, so they announce nothing, and
// a UFO whose changed files all hold what the store has is not read again at all.

#include <algorithm>

#include "files/files.hpp"
#include "project/project.hpp"
#include "store/font_store.hpp"
#include "store/lookup.hpp"

namespace kavlo_local::store {

namespace {

bool inside(const fs::path& path, const fs::path& folder) {
  auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

std::vector<std::string> changed_glyphs(const Layer& before, const Layer& after) {
  std::vector<std::string> names;
  for (const auto& [name, entry] : after.glyphs) {
    auto old = before.glyphs.find(name);
    if (old == before.glyphs.end() || old->second.revision != entry.revision) names.push_back(name);
  }
  for (const auto& [name, entry] : before.glyphs) {
    if (!after.glyphs.count(name)) names.push_back(name);
  }
  return names;
}

// Whether `path` holds what the store already has for it (a file the store wrote last, or a name
// it removed); anything the store does not keep a revision of counts as changed.
bool holds_what_is_known(const Ufo& ufo, const fs::path& path) {
  std::error_code error;
  const bool exists = fs::symlink_status(path, error).type() != fs::file_type::not_found;
  auto same_bytes = [&](const std::string& revision) {
    if (!exists) return revision == kAbsent;
    auto bytes = files::read(path);
    return bytes && digest(*bytes) == revision;
  };
  const fs::path folder = path.parent_path();
  const std::string file = path.filename().string();
  if (folder == ufo.path) {
    for (const auto& [name, field] : kPlistFiles) {
      if (file == name) return same_bytes((ufo.*field).revision);
    }
    return false;
  }
  for (const auto& layer : ufo.layers) {
    if (folder != ufo.path / layer.folder) continue;
    if (file == "contents.plist") return false;
    for (const auto& [name, entry] : layer.glyphs) {
      if (entry.file == file) return same_bytes(entry.revision);
    }
    // A file no glyph uses, as after a rename or a delete, is no part of the UFO.
    return !exists;
  }
  return false;
}

// The source a layer's notice goes to: the one that lives in it, else the UFO's first.
const Source* owner(const Store& store, size_t ufo, const Layer& layer, bool is_default) {
  const Source* first = nullptr;
  for (const auto& source : store.sources) {
    if (source.ufo != ufo) continue;
    if (!first) first = &source;
    if (source.layer ? *source.layer == layer.name : is_default) return &source;
  }
  return first;
}

// A lib.plist another program wrote need not hold a dict; this runs on the watcher's thread,
// where nothing may throw.
Json glyph_order(const Json& lib) {
  return lib.is_object() ? lib.value("public.glyphOrder", Json()) : Json();
}

void compare(const Store& store, size_t index, const Ufo& before, const Ufo& after,
             std::vector<Notice>& notices) {
  std::vector<std::string> old_layers, new_layers;
  for (const auto& layer : before.layers) old_layers.push_back(layer.name);
  for (const auto& layer : after.layers) new_layers.push_back(layer.name);
  bool order_changed = glyph_order(before.lib.value) != glyph_order(after.lib.value);
  for (size_t i = 0; i < after.layers.size(); ++i) {
    const Layer& layer = after.layers[i];
    const Source* source = owner(store, index, layer, i == after.default_layer);
    std::vector<std::string> names;
    for (const auto& old : before.layers) {
      if (old.name == layer.name) names = changed_glyphs(old, layer);
    }
    bool own = source->layer ? *source->layer == layer.name : i == after.default_layer;
    if (!names.empty() || (order_changed && i == after.default_layer)) {
      notices.push_back({"glyphs", source->id,
                         own ? std::nullopt : std::optional<std::string>(layer.name), names});
    }
  }
  for (const auto& source : store.sources) {
    if (source.ufo != index) continue;
    if (old_layers != new_layers) notices.push_back({"layers", source.id, {}, {}});
    if (before.info.revision != after.info.revision) notices.push_back({"info", source.id, {}, {}});
    if (kerning_revision(before) != kerning_revision(after)) {
      notices.push_back({"kerning", source.id, {}, {}});
    }
  }
}

}  // namespace

std::vector<fs::path> watched_folders(const Store& store) {
  std::vector<fs::path> folders;
  if (store.project.kind == project::Kind::kDesignspace) {
    folders.push_back(store.project.path.parent_path());
  }
  for (const auto& ufo : store.ufos) {
    folders.push_back(ufo->path);
    for (const auto& layer : ufo->layers) folders.push_back(ufo->path / layer.folder);
  }
  return folders;
}

std::vector<Notice> refresh(Store& store, const std::vector<fs::path>& changed) {
  std::vector<Notice> notices;
  for (const auto& path : changed) {
    if (store.project.kind == project::Kind::kDesignspace && path == store.project.path) {
      auto opened = project::open(store.project.path);
      auto loaded = opened ? load(*opened) : support::Result<Store>(opened.failure());
      // A document that cannot be read now (half written, say) is read at its next change.
      if (!loaded) return notices;
      store = std::move(*loaded);
      notices.push_back({"project", "", {}, {}});
      return notices;
    }
  }
  for (size_t i = 0; i < store.ufos.size(); ++i) {
    Reuse reuse{store.ufos[i].get(), {}};
    for (const auto& path : changed) {
      if (inside(path, reuse.before->path)) reuse.changed.insert(path);
    }
    if (reuse.changed.empty()) continue;
    if (std::all_of(reuse.changed.begin(), reuse.changed.end(), [&](const fs::path& path) {
          return holds_what_is_known(*reuse.before, path);
        })) {
      continue;
    }
    auto after = load_ufo(reuse.before->path, reuse);
    if (!after) continue;
    compare(store, i, *reuse.before, **after, notices);
    store.ufos[i] = std::move(*after);
  }
  return notices;
}

}  // namespace kavlo_local::store
