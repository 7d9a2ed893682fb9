#include "project/plist.hpp"

#include <charconv>
#include <cmath>

#include "project/xml.hpp"

namespace plist {

namespace {

using nlohmann::json;

support::Result<json> value_of(const xmlNode* node, const std::string& where);

support::Result<json> dict_of(const xmlNode* node, const std::string& where) {
  json object = json::object();
  auto items = xml::children(node);
  for (size_t i = 0; i < items.size(); i += 2) {
    if (!xml::named(items[i], "key") || i + 1 == items.size()) {
      return support::fail(where + ": a dict entry lacks its key or value");
    }
    auto value = value_of(items[i + 1], where);
    if (!value) return value;
    object[xml::text(items[i])] = std::move(*value);
  }
  return object;
}

support::Result<json> value_of(const xmlNode* node, const std::string& where) {
  std::string content = xml::text(node);
  if (xml::named(node, "dict")) return dict_of(node, where);
  if (xml::named(node, "array")) {
    json array = json::array();
    for (const xmlNode* item : xml::children(node)) {
      auto value = value_of(item, where);
      if (!value) return value;
      array.push_back(std::move(*value));
    }
    return array;
  }
  if (xml::named(node, "string") || xml::named(node, "data") || xml::named(node, "date")) {
    return json(content);
  }
  if (xml::named(node, "integer")) {
    long long number = 0;
    auto [end, error] = std::from_chars(content.data(), content.data() + content.size(), number);
    if (error != std::errc() || end != content.data() + content.size()) {
      return support::fail(where + ": invalid integer " + content);
    }
    return json(number);
  }
  if (xml::named(node, "real")) {
    double number = 0;
    auto [end, error] = std::from_chars(content.data(), content.data() + content.size(), number);
    // Infinities and NaN have no JSON form, and no other reader of UFOs takes them.
    if (error != std::errc() || end != content.data() + content.size() || !std::isfinite(number)) {
      return support::fail(where + ": invalid real " + content);
    }
    return json(number);
  }
  if (xml::named(node, "true")) return json(true);
  if (xml::named(node, "false")) return json(false);
  return support::fail(where + ": unknown property list element");
}

void write_value(const json& value, int depth, std::string& out) {
  std::string indent(static_cast<size_t>(depth), '\t');
  if (value.is_object()) {
    out += indent + "<dict>\n";
    for (const auto& [key, item] : value.items()) {
      out += indent + "\t<key>" + xml::escape(key) + "</key>\n";
      write_value(item, depth + 1, out);
    }
    out += indent + "</dict>\n";
  } else if (value.is_array()) {
    out += indent + "<array>\n";
    for (const auto& item : value) write_value(item, depth + 1, out);
    out += indent + "</array>\n";
  } else if (value.is_string()) {
    out += indent + "<string>" + xml::escape(value.get<std::string>()) + "</string>\n";
  } else if (value.is_boolean()) {
    out += indent + (value.get<bool>() ? "<true/>\n" : "<false/>\n");
  } else if (value.is_number_integer()) {
    out += indent + "<integer>" + value.dump() + "</integer>\n";
  } else if (value.is_number()) {
    out += indent + "<real>" + value.dump() + "</real>\n";
  }
}

}  // namespace

support::Result<json> read(const std::filesystem::path& path) {
  auto document = xml::parse_file(path);
  if (!document) return support::fail(document.error());
  const xmlNode* top = xml::root(*document);
  auto values = xml::children(top);
  if (!xml::named(top, "plist") || values.size() != 1) {
    return support::fail(path.string() + ": not a property list");
  }
  return value_of(values.front(), path.string());
}

std::string write(const json& value) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  write_value(value, 0, out);
  out += "</plist>\n";
  return out;
}

}  // namespace plist
