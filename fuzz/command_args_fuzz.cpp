// Feeds untrusted text to the page API's way in: a call's JSON as the bridge reads it, and the
// commands' argument reader over every key the commands ask for. What the reader hands out
// must be exactly what the page sent, and a reply made of it must be JSON that reads back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/command_args.hpp"
#include "scratch.hpp"
#include "support/json.hpp"

namespace kavlo {
namespace {

using nlohmann::json;

constexpr const char* kKeys[] = {
    "action",  "charset",  "checked",  "destination", "enabled", "format", "name", "next",
    "project", "revision", "snapshot", "source",      "ticket",  "token",  "uid",  "version"};

const json* member(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

void check_key(const core::CommandArgs& args, const json& sent, const char* key) {
  const json* value = member(sent, key);
  auto text = args.text(key);
  if (text.has_value() != (value && value->is_string()) ||
      (text && *text != value->get<std::string>())) {
    fuzz::violated(std::string("text() misreads ") + key);
  }
  auto optional = args.optional_text(key);
  const bool absent = !value || value->is_null();
  if (optional.has_value() != (absent || value->is_string()) ||
      (optional && optional->has_value() != !absent)) {
    fuzz::violated(std::string("optional_text() misreads ") + key);
  }
  auto list = args.text_list(key);
  if (list) {
    if (!value || !value->is_array() || list->size() != value->size()) {
      fuzz::violated(std::string("text_list() misreads ") + key);
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
      if ((*value)[i] != (*list)[i]) fuzz::violated(std::string("text_list() alters ") + key);
    }
  }
  if (!text && text.error().find(key) == std::string::npos) {
    fuzz::violated(std::string("an argument error does not name its key ") + key);
  }
  // A reply echoing what was read is sent back to the page as JSON text.
  const json reply = text ? json(*text) : json(text.error());
  if (!support::parse_json(support::to_json_text(reply))) {
    fuzz::violated(std::string("a reply built from ") + key + " is not JSON");
  }
}

}  // namespace
}  // namespace kavlo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto sent = support::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!sent) return 0;
  const kavlo::core::CommandArgs args("fuzz_command", *sent);
  for (const char* key : kavlo::kKeys) kavlo::check_key(args, *sent, key);
  return 0;
}
