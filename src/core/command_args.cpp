/*
 * Finds a key in a command's JSON, checks its type and returns a copy or an error; nothing is
 * converted, so a number is not accepted as text. The command name and the JSON are only borrowed,
 * so both must outlive the reader.
 */
#include "core/command_args.hpp"

namespace kavlo::core {

using platform::Json;
using support::Result;

support::Error CommandArgs::invalid(const char* key, std::string_view expected) const {
  return support::fail("invalid args `" + std::string(key) + "` for command `" +
                       std::string(m_command) + "`: " + std::string(expected));
}

const Json* CommandArgs::member(const char* key) const {
  // Arguments that are not an object, such as null or a list, act as if the key were absent.
  if (!m_args.is_object()) return nullptr;
  auto it = m_args.find(key);
  return it == m_args.end() ? nullptr : &*it;
}

Result<std::string> CommandArgs::text(const char* key) const {
  const Json* value = member(key);
  // Null counts as missing here, while text_list() reports it as a wrong type.
  if (!value || value->is_null()) return invalid(key, "missing required key " + std::string(key));
  if (!value->is_string()) return invalid(key, "expected a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_text(const char* key) const {
  const Json* value = member(key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return invalid(key, "expected a string or null");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::vector<std::string>> CommandArgs::text_list(const char* key) const {
  const Json* value = member(key);
  if (!value) return invalid(key, "missing required key " + std::string(key));
  if (!value->is_array()) return invalid(key, "expected a list of strings");
  std::vector<std::string> list;
  for (const auto& item : *value) {
    // One wrong item fails the whole list; an empty list is valid.
    if (!item.is_string()) return invalid(key, "expected a list of strings");
    list.push_back(item.get<std::string>());
  }
  return list;
}

}  // namespace kavlo::core
