/*
 * Reads the sources of a designspace document, renames the files they point to, and composes a new
 * document with a single source. Reading gives each source a unique key, the filename as written
 * and a resolved path. Renaming looks up that written filename, and returns the changed document
 * as text without touching the file on disk.
 */
#include "designspace.hpp"

#include <set>

#include "xml.hpp"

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
  // Made absolute first, so a bare file name still yields a folder and the resolved paths do not
  // depend on the current directory later.
  fs::path folder = fs::absolute(document_path).parent_path();
  std::vector<Source> sources;
  std::set<std::string> keys;
  for (const xmlNode* node : source_nodes(*document)) {
    auto filename = xml::attribute(node, "filename");
    if (!filename || filename->empty()) {
      return support::fail(document_path.string() + ": a source has no filename");
    }
    std::string key = xml::attribute(node, "name").value_or("");
    // Without a name the file's stem serves as key: "masters/Bold.ufo" gives "Bold".
    if (key.empty()) key = fs::path(*filename).stem().string();
    std::string unique = key;
    // Insertion fails while the key is taken, so three sources named "Bold" become "Bold", "Bold
    // 2" and "Bold 3" in document order. A number already in use is passed over.
    for (int n = 2; !keys.insert(unique).second; ++n) unique = key + " " + std::to_string(n);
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
    // A source without a filename is left as it is, whereas read_sources rejects the document.
    if (!filename) continue;
    // Compares the exact attribute text, not the resolved path. Each node is looked up once by its
    // old name, so swapping two names in one call works.
    if (auto found = renamed.find(*filename); found != renamed.end()) {
      xmlSetProp(node, reinterpret_cast<const xmlChar*>("filename"),
                 reinterpret_cast<const xmlChar*>(found->second.c_str()));
    }
  }
  return xml::serialise(*document);
}

std::string single_master(const std::string& family_name, const std::string& master_filename) {
  // The document is joined from strings, so both values are escaped before they land inside quoted
  // attributes.
  std::string family = xml::escape(family_name);
  std::string file = xml::escape(master_filename);
  // The axis has 400 as minimum, default and maximum, and the one source sits at 400, so it is the
  // default master.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<designspace format=\"5.0\">\n"
         "  <axes>\n"
         "    <axis tag=\"wght\" name=\"Weight\" minimum=\"400\" maximum=\"400\" "
         "default=\"400\"/>\n"
         "  </axes>\n"
         "  <sources>\n"
         "    <source filename=\"" +
         file + "\" name=\"" + family + " Regular\" familyname=\"" + family +
         "\" stylename=\"Regular\">\n"
         "      <location>\n"
         "        <dimension name=\"Weight\" xvalue=\"400\"/>\n"
         "      </location>\n"
         "    </source>\n"
         "  </sources>\n"
         "</designspace>\n";
}

}  // namespace designspace
