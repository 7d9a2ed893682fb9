// The font API's reads, answered from the store.

#include <vector>

#include "store/font_store.hpp"
#include "store/glyph_json.hpp"
#include "store/lookup.hpp"

namespace kavlo_local::store {

namespace {

// Reads answer 404 for a source or layer the project does not have.
constexpr int kMissing = 404;

// The opening fields shared by glyph_list and outlines. outlines cuts off the closing brace, so
// this must stay a non-empty object.
Json source_header(const Found& found) {
  return Json{{"source", found.source->id}, {"layer", layer_json(found)}};
}

}  // namespace

// Lists the sources in the store's order. Several may point at the same UFO through their index,
// so a path can appear more than once.
Json project_json(const Store& store) {
  Json sources = Json::array();
  Json read_only = nullptr;
  for (const auto& source : store.sources) {
    const Ufo& ufo = *store.ufos[source.ufo];
    // One reason stands for the whole project: the first read-only UFO met in source order
    // provides it, and null means that none was.
    if (ufo.read_only && read_only.is_null()) read_only = *ufo.read_only;
    sources.push_back({{"id", source.id},
                       {"name", source.name},
                       {"path", ufo.path.string()},
                       {"layer", source.layer ? Json(*source.layer) : Json(nullptr)},
                       {"location", source.location},
                       {"default", source.is_default},
                       {"familyName", source.family_name},
                       {"styleName", source.style_name}});
  }
  return Json{{"kind", store.project.kind == project::Kind::kUfo ? "ufo" : "designspace"},
              {"name", project::display_name(store.project)},
              {"path", store.project.path.string()},
              {"readOnly", read_only},
              {"axes", store.axes},
              {"sources", sources},
              {"instances", store.instances}};
}

Answer layers(Store& store, const Target& target) {
  // Passes on only the source, so a layer or glyph name in the call plays no part in the answer.
  auto found = find(store, {target.source, {}, {}});
  if (!found) return error_answer(kMissing, found.error());
  Json list = Json::array();
  for (const auto& layer : found->ufo->layers) {
    list.push_back({{"name", layer.name},
                    {"default", &layer == &found->ufo->layers[found->ufo->default_layer]}});
  }
  return json_answer(200, Json{{"source", found->source->id}, {"layers", list}});
}

Answer glyph_list(Store& store, const Target& target) {
  auto found = find(store, target);
  if (!found) return error_answer(kMissing, found.error());
  Json glyphs = Json::array();
  for (const auto& name : found->ufo->order(*found->layer)) {
    // at() throws for an unknown name, so this relies on order() giving only names that the layer
    // has.
    const GlyphEntry& entry = found->layer->glyphs.at(name);
    Json unicodes = Json::array();
    for (char32_t codepoint : entry.glyph.unicodes) {
      unicodes.push_back(static_cast<uint32_t>(codepoint));
    }
    glyphs.push_back({{"name", name},
                      {"unicodes", unicodes},
                      {"width", glyph_json::number(entry.glyph.advance)},
                      {"revision", entry.revision}});
  }
  Json answer = source_header(*found);
  answer["glyphs"] = std::move(glyphs);
  return json_answer(200, answer);
}

Answer outlines(Store& store, const Target& target) {
  auto found = find(store, target);
  if (!found) return error_answer(kMissing, found.error());
  // Each glyph's text is kept from the last time, so the whole layer is mostly joined, not made;
  // into one allocation of the full size, since growing megabytes step by step copies them again.
  std::vector<const std::string*> texts;
  size_t size = 0;
  for (const auto& name : found->ufo->order(*found->layer)) {
    // Keeps pointers to the texts instead of copies, so nothing may rebuild or remove an entry
    // until the body is joined.
    texts.push_back(&glyph_text(found->layer->glyphs.at(name)));
    // The extra byte is for the comma between glyphs.
    size += texts.back()->size() + 1;
  }
  std::string header = source_header(*found).dump();
  // Drops the closing brace so that the glyph list can be added as one more key.
  header.pop_back();
  std::string body;
  // The text added around the glyphs, ,"glyphs":[ and ]}, takes 13 bytes, so 16 is enough to avoid
  // a second allocation.
  body.reserve(header.size() + size + 16);
  body += header;
  body += ",\"glyphs\":[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) body += ',';
    body += *texts[i];
  }
  body += "]}";
  // No revision is given for the layer as a whole; each glyph's text carries its own.
  return {200, std::move(body), {}};
}

Answer glyph(Store& store, const Target& target) {
  auto found = find(store, target);
  if (!found) return error_answer(kMissing, found.error());
  // find() succeeds without a glyph when the layer lacks it, hence this second test. The call must
  // carry a name, since the message dereferences it.
  if (!found->glyph) return error_answer(404, "There is no glyph \"" + *target.name + "\".");
  return {200, glyph_text(*found->glyph), found->glyph->revision};
}

Answer font_info(Store& store, const Target& target) {
  auto found = find(store, {target.source, {}, {}});
  if (!found) return error_answer(kMissing, found.error());
  const PlistFile& info = found->ufo->info;
  // The revision goes out twice, in the body and as the answer's own.
  return json_answer(200,
                     Json{{"source", found->source->id},
                          {"revision", info.revision},
                          {"info", info.value}},
                     info.revision);
}

// Joins both revisions, so a change to either file gives a new one; if just one file is absent,
// its kAbsent is digested with the other's revision. The refresh compares the same value, so its
// notices agree with what kerning() sends.
std::string kerning_revision(const Ufo& ufo) {
  if (ufo.groups.revision == kAbsent && ufo.kerning.revision == kAbsent) return kAbsent;
  return digest(ufo.groups.revision + ufo.kerning.revision);
}

Answer kerning(Store& store, const Target& target) {
  auto found = find(store, {target.source, {}, {}});
  if (!found) return error_answer(kMissing, found.error());
  const Ufo& ufo = *found->ufo;
  std::string revision = kerning_revision(ufo);
  return json_answer(200,
                     Json{{"source", found->source->id},
                          {"revision", revision},
                          {"groups", ufo.groups.value},
                          {"kerning", ufo.kerning.value}},
                     revision);
}

}  // namespace kavlo_local::store
