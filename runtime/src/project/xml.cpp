/*
 * Wraps libxml2 so that callers deal in owned documents, borrowed nodes and standard strings.
 * Parsing yields a Document that owns the whole tree; the node pointers from root, children and
 * first_child point into it and must not outlive it. Strings that libxml allocates are copied and
 * freed before a function returns.
 */
#include "project/xml.hpp"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include "files/files.hpp"

namespace kavlo_local::xml {

namespace {

// The two silencing flags only stop libxml from printing to stderr. The error is still recorded,
// which is where last_error finds its text.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

std::string last_error(const std::string& name) {
  const xmlError* error = xmlGetLastError();
  std::string message = error && error->message ? error->message : "not well-formed XML";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return name + ": " + message;
}

}  // namespace

support::Result<Document> parse_text(std::string_view text, const std::string& name) {
  // libxml keeps the last error between calls. Without the reset, a document that fails without
  // recording one would be blamed with the message of an earlier file.
  xmlResetLastError();
  Document document(xmlReadMemory(text.data(), static_cast<int>(text.size()), name.c_str(), nullptr,
                                  kParseOptions));
  if (!document || !xmlDocGetRootElement(document.get())) return support::fail(last_error(name));
  // The tree is UTF-8 whatever the file declared, and so are the files its parts are copied into.
  // Marked so, its parts are copied as they are: with no encoding at all, libxml writes
  // characters of attributes as references, and a kept element would change with every save.
  xmlFree(const_cast<xmlChar*>(document->encoding));
  // The tree owns this string and xmlFreeDoc frees it, so it has to be allocated by libxml and
  // cannot be a plain literal.
  document->encoding = xmlStrdup(BAD_CAST "UTF-8");
  return document;
}

support::Result<Document> parse_file(const std::filesystem::path& path) {
  auto bytes = files::read(path);
  if (!bytes) return bytes.failure();
  return parse_text(*bytes, path.string());
}

xmlNode* root(const Document& document) { return xmlDocGetRootElement(document.get()); }

// A null node simply does not match. The comparison uses the local name, as libxml stores a
// resolved namespace prefix apart from it.
bool named(const xmlNode* node, std::string_view name) {
  return node && node->type == XML_ELEMENT_NODE &&
         std::string_view(reinterpret_cast<const char*>(node->name)) == name;
}

std::vector<xmlNode*> children(const xmlNode* parent, std::string_view name) {
  std::vector<xmlNode*> found;
  if (!parent) return found;
  for (xmlNode* child = parent->children; child; child = child->next) {
    // Whitespace between tags and comments are nodes of their own in the tree, so they are left
    // out here. A null parent gives an empty list, which lets lookups be chained through
    // first_child.
    if (child->type != XML_ELEMENT_NODE) continue;
    if (name.empty() || named(child, name)) found.push_back(child);
  }
  return found;
}

xmlNode* first_child(const xmlNode* parent, std::string_view name) {
  auto found = children(parent, name);
  return found.empty() ? nullptr : found.front();
}

std::optional<std::string> attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  // A missing attribute gives nullopt, whereas one that is present but empty gives an empty
  // string.
  if (!value) return std::nullopt;
  std::string copy(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return copy;
}

// The content includes the text of all nested elements, joined in document order, with entities
// such as &amp; already resolved.
std::string text(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  if (!content) return {};
  std::string copy(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return copy;
}

// Replaces the characters that would break text or a double-quoted attribute: a<"b" becomes
// a&lt;&quot;b&quot;. Text must be escaped only once, since the ampersands of a second pass would
// be escaped again.
std::string escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      // Readers turn these into spaces in attributes and a CR into a line feed anywhere, so
      // only references keep them as they are.
      case '\t':
        escaped += "&#9;";
        break;
      case '\n':
        escaped += "&#10;";
        break;
      case '\r':
        escaped += "&#13;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::vector<std::pair<std::string, std::string>> attributes(const xmlNode* node) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const xmlAttr* item = node->properties; item; item = item->next) {
    std::string name(reinterpret_cast<const char*>(item->name));
    found.emplace_back(name, attribute(node, name.c_str()).value_or(""));
  }
  return found;
}

std::string node_text(const xmlNode* node) {
  xmlBuffer* buffer = xmlBufferCreate();
  // Level 0 and format 0 add no indentation, so a kept element gets no new whitespace from being
  // dumped.
  xmlNodeDump(buffer, node->doc, const_cast<xmlNode*>(node), 0, 0);
  std::string copy(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                   static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return copy;
}

support::Result<std::string> serialise(const Document& document) {
  xmlChar* buffer = nullptr;
  int size = 0;
  // The final 1 asks for indentation, unlike node_text. The function returns nothing, so a buffer
  // still null is the sign of failure.
  xmlDocDumpFormatMemoryEnc(document.get(), &buffer, &size, "UTF-8", 1);
  if (!buffer) return support::fail("Could not write the XML document.");
  std::string text(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
  xmlFree(buffer);
  return text;
}

}  // namespace kavlo_local::xml
