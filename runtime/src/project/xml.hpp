#pragma once

// A thin layer over libxml2 for the XML files of font sources (plists, glyphs, designspaces):
// documents owned by RAII, element walking, attribute reading, and text escaping for writers.

#include <libxml/tree.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace kavlo_local::xml {

struct DocumentFree {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

// Parses without network access and without entity expansion.
support::Result<Document> parse_file(const std::filesystem::path& path);
support::Result<Document> parse_text(std::string_view text, const std::string& name);

xmlNode* root(const Document& document);

// Element children, optionally only those with the given name.
std::vector<xmlNode*> children(const xmlNode* parent, std::string_view name = {});
xmlNode* first_child(const xmlNode* parent, std::string_view name);

bool named(const xmlNode* node, std::string_view name);
std::optional<std::string> attribute(const xmlNode* node, const char* name);
std::string text(const xmlNode* node);

std::string escape(std::string_view text);

// Every attribute of an element, in document order.
std::vector<std::pair<std::string, std::string>> attributes(const xmlNode* node);

// The element as XML text, for elements kept without being understood.
std::string node_text(const xmlNode* node);

support::Result<std::string> serialise(const Document& document);

}  // namespace kavlo_local::xml
