// The font API's writes. Each one checks everything first and refuses with nothing changed;
// then it replaces whole files atomically (files::replace), only those whose content changes,
// and brings the store in line with what it wrote.

#include <algorithm>
#include <cmath>
#include <set>

#include "files/files.hpp"
#include "project/glif.hpp"
#include "project/glyph_names.hpp"
#include "store/font_store.hpp"
#include "store/glyph_json.hpp"
#include "store/lookup.hpp"
#include "support/ascii.hpp"

namespace kavlo_local::store {

namespace {

// Carries out changes to glyphs, layers, font info and kerning, and answers with HTTP-style status
// codes. A write finds its target through find_writable and, except in add_layer, compares the
// caller's revision through stale before it touches a file. save_plist and save_glyph update the
// store's copy once the file is written; save_contents leaves that to its caller. A glyph's file
// is written before contents.plist names it and removed after contents.plist stops naming it, so
// the list does not point at a missing file in between. A completed change is announced in
// write.notices, while a put that changes nothing adds no notice.
constexpr const char* kContents = "contents.plist";
constexpr const char* kGlyphOrder = "public.glyphOrder";
constexpr const char* kLayerFolderPrefix = "glyphs.";
constexpr const char* kGlifSuffix = ".glif";

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// The separator depends on whether text is still empty: a and b give "a", "b", and an empty list
// gives an empty string.
std::string in_quotes_list(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + in_quotes(name);
  return text;
}

// A revision as If-Match carries it: bare, or as a strong or weak entity tag.
std::string bare_revision(std::string tag) {
  // W/"abc" loses its prefix here and its quotes below, leaving abc; a bare abc passes through
  // unchanged.
  if (tag.starts_with("W/")) tag.erase(0, 2);
  // The size test keeps a lone quote, which is both front and back, from being cut as if it were a
  // pair.
  if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"')
    tag = tag.substr(1, tag.size() - 2);
  return tag;
}

// 428 without If-Match, 412 with the current revision when it names another.
std::optional<Answer> stale(const Write& write, const std::string& current) {
  // This holds for things that do not exist yet as well: to create a glyph, the caller must send
  // the kAbsent revision.
  if (!write.if_match) return error_answer(428, "This change needs the revision it started from.");
  if (bare_revision(*write.if_match) == current) return std::nullopt;
  return json_answer(412, Json{{"error", "This was changed meanwhile; reload it and try again."},
                               {"revision", current}});
}

// Finds what a write names: 400 for what the project does not have, 409 when read-only.
support::Result<Found> find_writable(Store& store, const Target& target, Answer& refusal) {
  // On failure refusal holds the complete answer, so callers return it as it is and do not use the
  // result's own error.
  auto found = find(store, target);
  if (!found) {
    refusal = error_answer(400, found.error());
    return found;
  }
  if (found->ufo->read_only) {
    refusal = error_answer(409, *found->ufo->read_only);
    // This text does not reach the client; the message sent is the one stored in read_only.
    return support::fail("read-only");
  }
  return found;
}

Answer failed_write(const std::string& reason) { return error_answer(500, reason); }

// The member pointer selects which of the Ufo's plists is replaced, so one function serves lib,
// info, groups and kerning. Value and revision change together and only after the file is written;
// a failed write leaves both as they were. The revision is the digest of the exact bytes written.
support::Status save_plist(Ufo& ufo, PlistFile Ufo::*field, const char* name,
                           const plist::Value& value) {
  std::string bytes = plist::write(value);
  if (auto written = files::replace(ufo.path / name, bytes); !written) return written;
  ufo.*field = {value, digest(bytes)};
  return {};
}

// Takes the new contents separately from layer.contents, so that the caller can keep the old list
// when the write fails and assign the new one when it succeeds.
support::Status save_contents(const Ufo& ufo, const Layer& layer, const plist::Value& contents) {
  return files::replace(ufo.path / layer.folder / kContents, plist::write(contents));
}

// Writes a glyph's file and takes what was written as the layer's copy.
support::Status save_glyph(const Ufo& ufo, Layer& layer, font_model::Glyph glyph,
                           const std::string& file) {
  std::string bytes = glif::write(glyph);
  fs::path path = ufo.path / layer.folder / file;
  // Returning here leaves layer.glyphs untouched, so a failed write needs no undoing in memory.
  if (auto written = files::replace(path, bytes); !written) return written;
  // The file is read back, so the copy holds the numbers as written (rounded to 1/1000).
  std::string name = glyph.name;
  // If the text cannot be read back, the glyph as given is kept. The name was copied beforehand
  // because glyph is replaced here and moved from below.
  if (auto read = glif::read_text(bytes, path.string())) glyph = std::move(*read);
  layer.glyphs[name] = GlyphEntry{std::move(glyph), file, digest(bytes), {}};
  return {};
}

// Names are lowered because A.glif and a.glif are the same file on a file system that ignores
// case. The exception is compared in its exact spelling, before lowering; rename_glyph uses it to
// leave out the glyph's own file.
std::set<std::string> taken_files(const Layer& layer, const std::string& except = {}) {
  std::set<std::string> taken;
  for (const auto& [name, file] : layer.contents.items()) {
    if (file.get<std::string>() != except)
      taken.insert(support::ascii_lower(file.get<std::string>()));
  }
  return taken;
}

// The glyphs of the layer whose components use `name`, sorted.
std::vector<std::string> users_of(const Layer& layer, const std::string& name) {
  std::vector<std::string> users;
  for (const auto& [user, entry] : layer.glyphs) {
    // A glyph's reference to itself is not counted, so it cannot stand in the way of the glyph's
    // own deletion.
    if (user == name) continue;
    for (const auto& component : entry.glyph.components) {
      if (component.base == name) {
        users.push_back(user);
        // One match is enough; without the break, a glyph that uses the same base twice would be
        // listed twice.
        break;
      }
    }
  }
  return users;
}

// Whether `glyph`, placed in the layer, reaches itself through its components.
bool makes_cycle(const Layer& layer, const font_model::Glyph& glyph) {
  // Walks the components with an explicit stack, starting from the new glyph's own list and not
  // from the stored version. If A uses B and B uses C, putting a C that uses A visits A, then B,
  // then reaches C and returns true.
  std::vector<std::string> pending;
  for (const auto& component : glyph.components) pending.push_back(component.base);
  std::set<std::string> seen;
  while (!pending.empty()) {
    std::string base = pending.back();
    pending.pop_back();
    if (base == glyph.name) return true;
    // A base reached by two routes is followed once, and a cycle elsewhere in the layer cannot
    // keep the loop running.
    if (!seen.insert(base).second) continue;
    auto found = layer.glyphs.find(base);
    // A component may name a glyph the layer lacks; it leads nowhere and is no reason to refuse.
    if (found == layer.glyphs.end()) continue;
    for (const auto& component : found->second.glyph.components) pending.push_back(component.base);
  }
  return false;
}

// lib.plist with the glyph order changed by `change`, written when that changed anything.
template <typename Change>
support::Status change_glyph_order(Ufo& ufo, Change change) {
  // The change works on a copy, so ufo.lib keeps matching the file on disk if the write fails.
  plist::Value lib = ufo.lib.value;
  // A font without a glyph order does not gain one; the call then counts as a success.
  if (!lib.contains(kGlyphOrder) || !lib[kGlyphOrder].is_array()) return {};
  plist::Value& order = lib[kGlyphOrder];
  change(order);
  if (lib == ufo.lib.value) return {};
  return save_plist(ufo, &Ufo::lib, "lib.plist", lib);
}

// contents.plist with `from` renamed `to` (in place) and given `file`.
plist::Value renamed_contents(const plist::Value& contents, const std::string& from,
                              const std::string& to, const std::string& file) {
  plist::Value renamed = plist::Value::object();
  for (const auto& [name, value] : contents.items()) {
    if (name == from) {
      renamed[to] = file;
    } else {
      renamed[name] = value;
    }
  }
  return renamed;
}

std::string renamed(const std::string& name, const std::string& from, const std::string& to) {
  return name == from ? to : name;
}

// Groups and kerning with every mention of `from` naming `to`.
std::pair<plist::Value, plist::Value> renamed_kerning(const Ufo& ufo, const std::string& from,
                                                      const std::string& to) {
  // Group names are kept even if one equals the old glyph name; only the members are renamed. A
  // value that is not a list is carried over as it is.
  plist::Value groups = plist::Value::object();
  for (const auto& [group, members] : ufo.groups.value.items()) {
    plist::Value list = members;
    if (list.is_array()) {
      for (auto& member : list) {
        if (member.is_string() && member.get<std::string>() == from) member = to;
      }
    }
    groups[group] = std::move(list);
  }
  // Both sides of a pair are renamed: with A becoming B, {"A": {"A": 5, "V": -40}} turns into
  // {"B": {"B": 5, "V": -40}}.
  plist::Value kerning = plist::Value::object();
  for (const auto& [first, seconds] : ufo.kerning.value.items()) {
    plist::Value row = seconds;
    if (row.is_object()) {
      row = plist::Value::object();
      for (const auto& [second, value] : seconds.items()) row[renamed(second, from, to)] = value;
    }
    kerning[renamed(first, from, to)] = std::move(row);
  }
  return {std::move(groups), std::move(kerning)};
}

// Writes groups.plist and kerning.plist, each only when it changed (and a missing one only
// when it is to hold something).
support::Status save_kerning(Ufo& ufo, const plist::Value& groups, const plist::Value& kerning) {
  // Each row ties a field to its file name and new value, so the field that is compared is also
  // the one save_plist updates.
  const std::tuple<PlistFile Ufo::*, const char*, const plist::Value*> files[] = {
      {&Ufo::groups, "groups.plist", &groups}, {&Ufo::kerning, "kerning.plist", &kerning}};
  for (const auto& [field, name, value] : files) {
    const PlistFile& before = ufo.*field;
    if (*value == before.value) continue;
    // Stops an empty value from creating a file even where it compares unequal to what the store
    // holds for an absent one.
    if (before.revision == kAbsent && value->empty()) continue;
    if (auto saved = save_plist(ufo, field, name, *value); !saved) return saved;
  }
  return {};
}

// The layer is left out of the notice when layer_json gives null for it; otherwise its name is
// sent.
Notice glyph_notice(const Found& found, std::vector<std::string> names) {
  return {
      "glyphs", found.source->id,
      layer_json(found).is_null() ? std::nullopt : std::optional<std::string>(found.layer->name),
      std::move(names)};
}

Answer write_answer(const std::string& name, const std::string& revision) {
  return json_answer(200, Json{{"name", name}, {"revision", revision}}, revision);
}

}  // namespace

// Creates the glyph or replaces it, depending on whether find located one. Both paths go through
// save_glyph; only creation also touches contents.plist and, where there is one, the glyph order.
Answer put_glyph(Store& store, const Target& target, const Json& body, const Write& write) {
  Answer refusal;
  auto found = find_writable(store, target, refusal);
  if (!found) return refusal;
  if (!target.name) return error_answer(400, "The call lacks the glyph's name.");
  auto glyph = glyph_json::from_json(body);
  if (!glyph) return error_answer(400, glyph.error());
  if (glyph->name != *target.name) {
    return error_answer(400, "The glyph's name " + in_quotes(glyph->name) + " is not " +
                                 in_quotes(*target.name) + ".");
  }
  // A missing glyph has the revision kAbsent, so a caller who means to create one is refused with
  // 412 if someone else created it first.
  std::string current = found->glyph ? found->glyph->revision : kAbsent;
  if (auto refused = stale(write, current)) return *refused;
  if (makes_cycle(*found->layer, *glyph)) {
    return error_answer(400, "The glyph " + in_quotes(glyph->name) +
                                 " would contain itself through its components.");
  }
  if (found->glyph) {
    // Must come before the comparison, so that whatever is taken over from the stored glyph counts
    // in it.
    glyph_json::keep_unseen(*glyph, found->glyph->glyph);
    // An identical glyph is answered with its current revision, without a write or a notice.
    if (*glyph == found->glyph->glyph) return write_answer(glyph->name, current);
    if (auto saved = save_glyph(*found->ufo, *found->layer, std::move(*glyph), found->glyph->file);
        !saved) {
      return failed_write(saved.error());
    }
  } else {
    Layer& layer = *found->layer;
    auto taken = taken_files(layer);
    std::string file = glyph_names::file_name(glyph->name, taken);
    plist::Value contents = layer.contents;
    contents[glyph->name] = file;
    // Copied because the glyph is moved into save_glyph, while the name is still needed for the
    // undo and the glyph order.
    std::string name = glyph->name;
    if (auto saved = save_glyph(*found->ufo, layer, std::move(*glyph), file); !saved) {
      return failed_write(saved.error());
    }
    if (auto saved = save_contents(*found->ufo, layer, contents); !saved) {
      // Undoes both effects of save_glyph, the file and the entry in memory; layer.contents has
      // not been changed yet.
      files::remove_quietly(found->ufo->path / layer.folder / file);
      layer.glyphs.erase(name);
      return failed_write(saved.error());
    }
    layer.contents = std::move(contents);
    auto ordered = change_glyph_order(*found->ufo, [&](plist::Value& order) {
      // The order may already list a glyph the layer did not have: with A, B listed, adding B
      // changes nothing and adding C gives A, B, C.
      if (std::find(order.begin(), order.end(), plist::Value(name)) == order.end()) {
        order.push_back(name);
      }
    });
    if (!ordered) return failed_write(ordered.error());
  }
  // Looked up afresh, because found->glyph was empty for a new glyph and the revision to return is
  // that of the bytes just written.
  const GlyphEntry& saved = found->layer->glyphs.at(*target.name);
  write.notices.push_back(glyph_notice(*found, {*target.name}));
  return write_answer(*target.name, saved.revision);
}

// Refuses while other glyphs of the layer use this one as a component, since their references
// would be left without a base.
Answer delete_glyph(Store& store, const Target& target, const Write& write) {
  Answer refusal;
  auto found = find_writable(store, target, refusal);
  if (!found) return refusal;
  if (!target.name || !found->glyph) {
    return error_answer(404, "There is no glyph " + in_quotes(target.name.value_or("")) + ".");
  }
  if (auto refused = stale(write, found->glyph->revision)) return *refused;
  const std::string name = *target.name;
  Layer& layer = *found->layer;
  if (auto users = users_of(layer, name); !users.empty()) {
    return error_answer(409, "The glyph " + in_quotes(name) + " is used as a component by " +
                                 in_quotes_list(users) + ".");
  }
  plist::Value contents = layer.contents;
  contents.erase(name);
  // Written first, so that a failure here leaves the glyph whole on disk and in memory.
  if (auto saved = save_contents(*found->ufo, layer, contents); !saved) {
    return failed_write(saved.error());
  }
  layer.contents = std::move(contents);
  // Needs the entry's file name, so it must run before the entry is erased. A removal that fails
  // is not reported; contents.plist no longer names the file.
  files::remove_quietly(found->ufo->path / layer.folder / found->glyph->file);
  layer.glyphs.erase(name);
  // Other layers can hold a glyph of the same name, and deleting it there must not drop the
  // default layer's glyph from the order.
  if (found->layer == &found->ufo->layers[found->ufo->default_layer]) {
    auto ordered = change_glyph_order(*found->ufo, [&](plist::Value& order) {
      order.erase(std::remove(order.begin(), order.end(), plist::Value(name)), order.end());
    });
    if (!ordered) return failed_write(ordered.error());
  }
  write.notices.push_back(glyph_notice(*found, {name}));
  // The answer carries kAbsent, the revision put_glyph expects in order to create the glyph again.
  return write_answer(name, kAbsent);
}

// Writes the glyph under its new name, switches contents.plist over, then drops the old file and
// entry. The components that use the glyph follow, and for the default layer also the glyph order,
// groups and kerning.
Answer rename_glyph(Store& store, const Target& target, const Json& body, const Write& write) {
  Answer refusal;
  auto found = find_writable(store, target, refusal);
  if (!found) return refusal;
  if (!target.name || !found->glyph) {
    return error_answer(404, "There is no glyph " + in_quotes(target.name.value_or("")) + ".");
  }
  if (!body.is_object() || !body.contains("newName") || !body["newName"].is_string()) {
    return error_answer(400, "The call lacks the glyph's new name (\"newName\").");
  }
  const std::string from = *target.name;
  const std::string to = body["newName"].get<std::string>();
  if (auto checked = glyph_json::check_name(to); !checked)
    return error_answer(400, checked.error());
  if (auto refused = stale(write, found->glyph->revision)) return *refused;
  Ufo& ufo = *found->ufo;
  Layer& layer = *found->layer;
  // Comes after the revision check, so even a rename to the same name needs a current revision; it
  // writes nothing.
  if (to == from) return write_answer(to, found->glyph->revision);
  if (layer.glyphs.count(to))
    return error_answer(409, "There is already a glyph " + in_quotes(to) + ".");

  const std::string old_file = found->glyph->file;
  // The glyph's own file counts as free, so the new name may be given the same file. That is why
  // the removals below first compare file with old_file: the file would otherwise be deleted right
  // after it was rewritten.
  auto taken = taken_files(layer, old_file);
  std::string file = glyph_names::file_name(to, taken);
  font_model::Glyph glyph = found->glyph->glyph;
  glyph.name = to;
  if (auto saved = save_glyph(ufo, layer, std::move(glyph), file); !saved) {
    return failed_write(saved.error());
  }
  plist::Value contents = renamed_contents(layer.contents, from, to, file);
  if (auto saved = save_contents(ufo, layer, contents); !saved) {
    if (file != old_file) files::remove_quietly(ufo.path / layer.folder / file);
    layer.glyphs.erase(to);
    return failed_write(saved.error());
  }
  layer.contents = std::move(contents);
  if (file != old_file) files::remove_quietly(ufo.path / layer.folder / old_file);
  layer.glyphs.erase(from);

  std::vector<std::string> names = {from, to};
  // The list of users is complete before the loop starts, so replacing entries inside it does not
  // disturb the iteration. Each user keeps its file and gets a new revision, which is why its name
  // joins the notice.
  for (const auto& user : users_of(layer, from)) {
    font_model::Glyph changed = layer.glyphs.at(user).glyph;
    for (auto& component : changed.components) component.base = renamed(component.base, from, to);
    if (auto saved = save_glyph(ufo, layer, std::move(changed), layer.glyphs.at(user).file);
        !saved) {
      return failed_write(saved.error());
    }
    names.push_back(user);
  }
  // The glyph order, groups and kerning name the glyphs of the default layer.
  if (found->layer == &ufo.layers[ufo.default_layer]) {
    auto ordered = change_glyph_order(ufo, [&](plist::Value& order) {
      for (auto& name : order) {
        if (name == plist::Value(from)) name = to;
      }
    });
    if (!ordered) return failed_write(ordered.error());
    auto [groups, kerning] = renamed_kerning(ufo, from, to);
    // A glyph that neither groups nor kerning mention causes no kerning write and no kerning
    // notice.
    if (groups != ufo.groups.value || kerning != ufo.kerning.value) {
      if (auto saved = save_kerning(ufo, groups, kerning); !saved)
        return failed_write(saved.error());
      write.notices.push_back({"kerning", found->source->id, {}, {}});
    }
  }
  write.notices.push_back(glyph_notice(*found, names));
  return write_answer(to, layer.glyphs.at(to).revision);
}

// Creates a folder with its own contents.plist, then lists it in layercontents.plist. No revision
// is compared; a name already in use is refused with 409.
Answer add_layer(Store& store, const Target& target, const Json& body, const Write& write) {
  Answer refusal;
  // Only the source is passed on, so a layer or glyph named in the target plays no part in the
  // search.
  auto found = find_writable(store, {target.source, {}, {}}, refusal);
  if (!found) return refusal;
  if (!body.is_object() || !body.contains("name") || !body["name"].is_string() ||
      body["name"].get<std::string>().empty()) {
    return error_answer(400, "The call lacks the new layer's name.");
  }
  std::string name = body["name"].get<std::string>();
  if (auto checked = glyph_json::check_name(name); !checked) {
    return error_answer(400,
                        "A layer name must have 1 to 255 bytes of UTF-8 without control "
                        "characters.");
  }
  Ufo& ufo = *found->ufo;
  if (ufo.layer(name))
    return error_answer(409, "There is already a layer " + in_quotes(name) + ".");
  std::set<std::string> taken;
  for (const auto& layer : ufo.layers) {
    // The suffix is added because file_name works with glyph file names; the folders must have the
    // same form to be compared with its candidates.
    taken.insert(support::ascii_lower(layer.folder) + kGlifSuffix);
  }
  std::string folder_file = glyph_names::file_name(kLayerFolderPrefix + name, taken);
  // Cuts the five characters of .glif off again, so glyphs.bg.glif becomes the folder glyphs.bg.
  std::string folder = folder_file.substr(0, folder_file.size() - std::string(kGlifSuffix).size());
  std::error_code error;
  fs::create_directory(ufo.path / folder, error);
  if (error) return failed_write(files::error_text(ufo.path / folder, error.value()));
  Layer layer{name, folder};
  plist::Value layers = ufo.layer_contents;
  layers.push_back(plist::Value::array({name, folder}));
  // The folder gets its contents.plist before layercontents.plist names it, so a listed layer has
  // its contents in place.
  auto saved = save_contents(ufo, layer, layer.contents);
  if (saved) saved = files::replace(ufo.path / "layercontents.plist", plist::write(layers));
  if (!saved) {
    fs::remove_all(ufo.path / folder, error);
    return failed_write(saved.error());
  }
  // Memory follows only after both files are written; until then the Ufo still describes the old
  // set of layers.
  ufo.layer_contents = std::move(layers);
  ufo.layers.push_back(std::move(layer));
  write.notices.push_back({"layers", found->source->id, {}, {}});
  return json_answer(200, Json{{"name", name}});
}

// Replaces the font info as a whole: a key missing from the body is not merged in here from the
// stored info.
Answer put_font_info(Store& store, const Target& target, const Json& body, const Write& write) {
  Answer refusal;
  auto found = find_writable(store, {target.source, {}, {}}, refusal);
  if (!found) return refusal;
  if (!body.is_object() || !body.contains("info") || !body["info"].is_object()) {
    return error_answer(400, "The font info must be an object under \"info\".");
  }
  if (auto checked = plist::check(body["info"]); !checked) {
    return error_answer(400, "The font info: " + checked.error());
  }
  Ufo& ufo = *found->ufo;
  if (auto refused = stale(write, ufo.info.revision)) return *refused;
  // The comparison uses the result of keep_form, the same value that would be written.
  plist::Value info = plist::keep_form(body["info"], ufo.info.value);
  if (info != ufo.info.value) {
    if (auto saved = save_plist(ufo, &Ufo::info, "fontinfo.plist", info); !saved) {
      return failed_write(saved.error());
    }
    write.notices.push_back({"info", found->source->id, {}, {}});
  }
  // After a write this is the revision save_plist has just set; without one it is still the
  // revision the caller sent.
  return json_answer(200, Json{{"revision", ufo.info.revision}}, ufo.info.revision);
}

// Takes groups and kerning together, so both keys are required even when only one of them changes.
Answer put_kerning(Store& store, const Target& target, const Json& body, const Write& write) {
  Answer refusal;
  auto found = find_writable(store, {target.source, {}, {}}, refusal);
  if (!found) return refusal;
  const char* shape =
      "Kerning and groups must be {\"groups\": {group: [glyph names]}, \"kerning\": {first: "
      "{second: number}}}.";
  if (!body.is_object() || !body.contains("groups") || !body.contains("kerning") ||
      !body["groups"].is_object() || !body["kerning"].is_object()) {
    return error_answer(400, shape);
  }
  for (const auto& [group, members] : body["groups"].items()) {
    // An empty group passes, since all_of is true for an empty list.
    if (!members.is_array() ||
        !std::all_of(members.begin(), members.end(), [](const Json& m) { return m.is_string(); })) {
      return error_answer(400, shape);
    }
  }
  for (const auto& [first, row] : body["kerning"].items()) {
    if (!row.is_object() || !std::all_of(row.begin(), row.end(), [](const Json& value) {
          // The type is tested first, so the conversion to double is only tried on numbers. A
          // single unsuitable value refuses the whole call.
          return value.is_number() && std::isfinite(value.get<double>());
        })) {
      return error_answer(400, shape);
    }
  }
  Ufo& ufo = *found->ufo;
  // One revision stands for groups and kerning together, taken from the Ufo that holds both.
  if (auto refused = stale(write, kerning_revision(ufo))) return *refused;
  plist::Value groups = plist::keep_form(body["groups"], ufo.groups.value);
  plist::Value kerning = plist::keep_form(body["kerning"], ufo.kerning.value);
  if (groups != ufo.groups.value || kerning != ufo.kerning.value) {
    if (auto saved = save_kerning(ufo, groups, kerning); !saved) return failed_write(saved.error());
    write.notices.push_back({"kerning", found->source->id, {}, {}});
  }
  // Computed again because save_kerning may have replaced either part since the check above.
  std::string revision = kerning_revision(ufo);
  return json_answer(200, Json{{"revision", revision}}, revision);
}

}  // namespace kavlo_local::store
