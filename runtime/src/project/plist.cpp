/*
 * Reads property lists into ordered JSON values and writes them back. Reading goes from the file's
 * bytes through the parsed XML to from_node, which recurses through arrays directly and through
 * dicts by way of dict_of; writing walks the value the same way and appends to one string. Data
 * and dates, which JSON lacks, travel as one-member objects with a marker key. Writing does not
 * validate, so values from elsewhere need check first; keep_form restores number kinds and key
 * order.
 */
#include "project/plist.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "files/files.hpp"
#include "project/xml.hpp"

namespace kavlo_local::plist {

namespace {

constexpr const char* kData = "$data";
constexpr const char* kDate = "$date";

// Children must alternate key and value, so the loop steps by two; an odd count or another element
// in a key's place fails the whole dict. With a=1, b=2, a=3 the second a finds place 0, and the
// result is a=3, b=2.
support::Result<Value> dict_of(const xmlNode* node, const std::string& where) {
  Value object = Value::object();
  // Entries are appended with an index of their own: the ordered map finds a key by reading
  // from the start, which made a contents.plist of thousands of glyphs quadratic to read. A key
  // given twice keeps its first place and its last value, as assigning it would.
  auto& entries = object.get_ref<Value::object_t&>();
  std::unordered_map<std::string, size_t> places;
  auto items = xml::children(node);
  for (size_t i = 0; i < items.size(); i += 2) {
    if (!xml::named(items[i], "key") || i + 1 == items.size()) {
      return support::fail(where + ": a dict entry lacks its key or value");
    }
    auto value = from_node(items[i + 1], where);
    if (!value) return value;
    std::string key = xml::text(items[i]);
    auto [place, added] = places.emplace(key, entries.size());
    if (added) {
      entries.emplace_back(std::move(key), std::move(*value));
    } else {
      (entries.begin() + static_cast<std::ptrdiff_t>(place->second))->second = std::move(*value);
    }
  }
  return object;
}

// Checks the characters only, not length or padding; white space fails, and empty text passes.
bool base64_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '/' || c == '=';
  });
}

// Data is often wrapped and indented in files, and base64_text would refuse the line breaks.
std::string without_spaces(std::string text) {
  std::erase_if(text, [](unsigned char c) { return std::isspace(c); });
  return text;
}

// A one-member object {"$data": …} or {"$date": …}, or nullptr.
const char* special_kind(const Value& value) {
  if (!value.is_object() || value.size() != 1) return nullptr;
  for (const char* kind : {kData, kDate}) {
    if (value.contains(kind)) return kind;
  }
  return nullptr;
}

}  // namespace

support::Result<Value> from_node(const xmlNode* node, const std::string& where) {
  std::string content = xml::text(node);
  if (xml::named(node, "dict")) return dict_of(node, where);
  if (xml::named(node, "array")) {
    Value array = Value::array();
    for (const xmlNode* item : xml::children(node)) {
      auto value = from_node(item, where);
      if (!value) return value;
      array.push_back(std::move(*value));
    }
    return array;
  }
  if (xml::named(node, "string")) return Value(content);
  if (xml::named(node, "data")) return Value{{kData, without_spaces(content)}};
  if (xml::named(node, "date")) return Value{{kDate, content}};
  if (xml::named(node, "integer")) {
    long long number = 0;
    auto [end, error] = std::from_chars(content.data(), content.data() + content.size(), number);
    // The number must fill the whole text: "12 " or an empty element fails, as does a value
    // outside the range of long long.
    if (error != std::errc() || end != content.data() + content.size()) {
      return support::fail(where + ": invalid integer " + content);
    }
    return Value(number);
  }
  if (xml::named(node, "real")) {
    double number = 0;
    auto [end, error] = std::from_chars(content.data(), content.data() + content.size(), number);
    // Infinities and NaN have no JSON form, and no other reader of UFOs takes them.
    if (error != std::errc() || end != content.data() + content.size() || !std::isfinite(number)) {
      return support::fail(where + ": invalid real " + content);
    }
    return Value(number);
  }
  if (xml::named(node, "true")) return Value(true);
  if (xml::named(node, "false")) return Value(false);
  return support::fail(where + ": unknown property list element");
}

// A null matches no branch and writes nothing, which inside a dict would leave a key without its
// value; check refuses null beforehand.
void write_value(const Value& value, const std::string& indent, std::string& out) {
  // Must come before the object branch, which would write the marker as a plain dict key. The get
  // below throws when the marker's value is not a string, another case that check refuses.
  if (const char* kind = special_kind(value)) {
    std::string tag = kind == std::string(kData) ? "data" : "date";
    out +=
        indent + "<" + tag + ">" + xml::escape(value[kind].get<std::string>()) + "</" + tag + ">\n";
  } else if (value.is_object()) {
    out += indent + "<dict>\n";
    for (const auto& [key, item] : value.items()) {
      out += indent + "\t<key>" + xml::escape(key) + "</key>\n";
      write_value(item, indent + "\t", out);
    }
    out += indent + "</dict>\n";
  } else if (value.is_array()) {
    out += indent + "<array>\n";
    for (const auto& item : value) write_value(item, indent + "\t", out);
    out += indent + "</array>\n";
  } else if (value.is_string()) {
    out += indent + "<string>" + xml::escape(value.get<std::string>()) + "</string>\n";
  } else if (value.is_boolean()) {
    out += indent + (value.get<bool>() ? "<true/>\n" : "<false/>\n");
  } else if (value.is_number_integer()) {
    // Whole numbers are tested first because is_number is true for them too. In the branch after
    // this one, dump writes 12.0 with its fraction.
    out += indent + "<integer>" + value.dump() + "</integer>\n";
  } else if (value.is_number()) {
    out += indent + "<real>" + value.dump() + "</real>\n";
  }
}

support::Status check(const Value& value) {
  if (const char* kind = special_kind(value)) {
    const Value& text = value[kind];
    if (!text.is_string() ||
        (kind == std::string(kData) && !base64_text(text.get<std::string>()))) {
      return support::fail(std::string("A ") + kind + " value is not well formed.");
    }
    return {};
  }
  if (value.is_null()) return support::fail("A property list cannot hold null.");
  if (value.is_number_float() && !std::isfinite(value.get<double>())) {
    return support::fail("A property list number must be finite.");
  }
  if (value.is_structured()) {
    // Iterating an object yields its values, so dicts and arrays share this loop; the first
    // failure ends it.
    for (const auto& item : value) {
      if (auto checked = check(item); !checked) return checked;
    }
  }
  return {};
}

// For example, {b: 1, a: 2, c: 3} against a before of {a: 2.0, b: 1} gives {a: 2.0, b: 1, c: 3}.
// Keys absent from value are left out, so a deleted entry does not come back.
Value keep_form(Value value, const Value& before) {
  if (value.is_number_integer() && before.is_number_float() && value == before) return before;
  if (value.is_object() && before.is_object()) {
    Value ordered = Value::object();
    for (const auto& [key, old] : before.items()) {
      if (value.contains(key)) ordered[key] = keep_form(std::move(value[key]), old);
    }
    for (auto& [key, item] : value.items()) {
      if (!before.contains(key)) ordered[key] = std::move(item);
    }
    return ordered;
  }
  if (value.is_array() && before.is_array()) {
    // Items are matched by index; those past the end of before stay as sent.
    for (size_t i = 0; i < value.size() && i < before.size(); ++i) {
      value[i] = keep_form(std::move(value[i]), before[i]);
    }
  }
  return value;
}

support::Result<Value> read_text(std::string_view text, const std::string& name) {
  auto document = xml::parse_text(text, name);
  if (!document) return document.failure();
  // The node points into document, which has to live until from_node returns; the resulting values
  // hold their own copies of the text.
  const xmlNode* top = xml::root(*document);
  auto values = xml::children(top);
  if (!xml::named(top, "plist") || values.size() != 1) {
    return support::fail(name + ": not a property list");
  }
  return from_node(values.front(), name);
}

support::Result<Value> read(const std::filesystem::path& path) {
  auto bytes = files::read(path);
  if (!bytes) return bytes.failure();
  return read_text(*bytes, path.string());
}

std::string write(const Value& value) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  write_value(value, "", out);
  out += "</plist>\n";
  return out;
}

}  // namespace kavlo_local::plist
