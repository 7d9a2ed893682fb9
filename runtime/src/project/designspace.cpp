/*
 * Reads the sources of a designspace, rewrites their file references and writes new documents.
 * Both reading paths parse the file afresh and walk the same source elements, but only
 * read_sources insists on the root element and on a filename for each source. New documents are
 * built as text instead of through the XML tree, so each string placed in them has to be escaped
 * here.
 */
#include "project/designspace.hpp"

#include <set>

#include "project/glif.hpp"
#include "project/xml.hpp"

namespace designspace {

namespace fs = std::filesystem;

namespace {

std::vector<xmlNode*> source_nodes(const xml::Document& document) {
  return xml::children(xml::first_child(xml::root(document), "sources"), "source");
}

}  // namespace

support::Result<std::vector<Source>> read_sources(const fs::path& document_path) {
  auto document = xml::parse_file(document_path);
  if (!document) return support::fail(document.error());
  if (!xml::named(xml::root(*document), "designspace")) {
    return support::fail(document_path.string() + ": not a designspace document");
  }
  // Made absolute first, so that the source paths built from it don't depend on the current
  // directory later on.
  fs::path folder = fs::absolute(document_path).parent_path();
  std::vector<Source> sources;
  std::set<std::string> keys;
  for (const xmlNode* node : source_nodes(*document)) {
    auto filename = xml::attribute(node, "filename");
    if (!filename || filename->empty()) {
      return support::fail(document_path.string() + ": a source has no filename");
    }
    std::string key = xml::attribute(node, "name").value_or("");
    if (key.empty()) key = fs::path(*filename).stem().string();
    std::string unique = key;
    // The insert in the loop condition both tests and claims the key. Three sources named "Bold"
    // become "Bold", "Bold 2" and "Bold 3"; the third finds "Bold 2" taken and moves on.
    for (int n = 2; !keys.insert(unique).second; ++n) unique = key + " " + std::to_string(n);
    // The filename is resolved against the document's folder: "../masters/A.ufo" in /work/family
    // gives /work/masters/A.ufo. The text as written is kept beside it, since with_filenames
    // matches on that.
    sources.push_back({unique, *filename, (folder / *filename).lexically_normal()});
  }
  if (sources.empty()) return support::fail(document_path.string() + ": the family has no sources");
  return sources;
}

support::Result<std::string> with_filenames(const fs::path& document_path,
                                            const std::map<std::string, std::string>& renamed) {
  auto document = xml::parse_file(document_path);
  if (!document) return support::fail(document.error());
  for (xmlNode* node : source_nodes(*document)) {
    auto filename = xml::attribute(node, "filename");
    if (!filename) continue;
    // The match is on the exact attribute text, so the keys of `renamed` must be spelled as in
    // Source::filename, not as resolved paths. Sources without a match keep their reference.
    if (auto found = renamed.find(*filename); found != renamed.end()) {
      xmlSetProp(node, reinterpret_cast<const xmlChar*>("filename"),
                 reinterpret_cast<const xmlChar*>(found->second.c_str()));
    }
  }
  return xml::serialise(*document);
}

std::string write(const std::vector<Axis>& axes, const std::vector<NewSource>& sources) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<designspace format=\"5.0\">\n  <axes>\n";
  for (const auto& axis : axes) {
    text += "    <axis tag=\"" + xml::escape(axis.tag) + "\" name=\"" + xml::escape(axis.name) +
            "\" minimum=\"" + glif::number_text(axis.minimum) + "\" maximum=\"" +
            glif::number_text(axis.maximum) + "\" default=\"" +
            glif::number_text(axis.default_value) + "\"/>\n";
  }
  text += "  </axes>\n  <sources>\n";
  for (const auto& source : sources) {
    std::string family = xml::escape(source.family_name);
    std::string style = xml::escape(source.style_name);
    text += "    <source filename=\"" + xml::escape(source.filename) + "\" name=\"" + family + " " +
            style + "\" familyname=\"" + family + "\" stylename=\"" + style +
            "\">\n      <location>\n";
    // Values pair with axes by position, and the shorter list ends the loop, so an axis without a
    // value gets no dimension.
    for (size_t i = 0; i < axes.size() && i < source.location.size(); ++i) {
      text += "        <dimension name=\"" + xml::escape(axes[i].name) + "\" xvalue=\"" +
              glif::number_text(source.location[i]) + "\"/>\n";
    }
    text += "      </location>\n    </source>\n";
  }
  text += "  </sources>\n</designspace>\n";
  return text;
}

std::string single_master(const std::string& family_name, const std::string& master_filename) {
  constexpr double kRegular = 400;
  // Minimum, default and maximum are all 400, so the axis has a single position and the one master
  // sits on it.
  return write({{"wght", "Weight", kRegular, kRegular, kRegular}},
               {{master_filename, family_name, "Regular", {kRegular}}});
}

}  // namespace designspace
