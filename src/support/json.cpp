/*
 * Wraps the JSON library so that a parse exception comes back as a failed result.
 */
#include "support/json.hpp"

#include <exception>

namespace support {

Result<nlohmann::json> parse_json(std::string_view text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

std::string to_json_text(const nlohmann::json& value) {
  // -1 means no line breaks or indentation; false leaves non-ASCII text unescaped.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace support
