#pragma once

// Property lists, the XML format of UFO metadata, read into and written from JSON values that
// keep the order of keys: dict ↔ object, array ↔ array, string ↔ string, integer and real ↔
// number, true/false ↔ bool, data ↔ {"$data": "<base64>"}, date ↔ {"$date": "<ISO 8601>"}.

#include <libxml/tree.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/result.hpp"

namespace kavlo_local::plist {

using Value = nlohmann::ordered_json;

support::Result<Value> read(const std::filesystem::path& path);
support::Result<Value> read_text(std::string_view text, const std::string& name);

// One value element (<dict>, <string>, …); `where` names it in error texts.
support::Result<Value> from_node(const xmlNode* node, const std::string& where);

std::string write(const Value& value);

// The value's elements, each line indented by `indent` and one tab per level below it.
void write_value(const Value& value, const std::string& indent, std::string& out);

// Whether `value` can be written as a property list: no null, and $data / $date objects well
// formed. The text says what is wrong.
support::Status check(const Value& value);

// `value` in the form of `before` where their content agrees, so that what comes back as it
// was read is written as it was: a number equal to the one at the same place takes that
// number's kind (a real read as 12.0 and sent back as 12 stays a real), and a dict's keys keep
// their order, new keys following in the order given.
Value keep_form(Value value, const Value& before);

}  // namespace kavlo_local::plist
