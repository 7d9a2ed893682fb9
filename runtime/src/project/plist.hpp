#pragma once

// Property lists, the XML format of UFO metadata, read into and written from JSON values:
// dict ↔ object, array ↔ array, string ↔ string, integer and real ↔ number, true/false ↔ bool.
// <data> and <date> are read as their text.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/result.hpp"

namespace plist {

support::Result<nlohmann::json> read(const std::filesystem::path& path);

std::string write(const nlohmann::json& value);

}  // namespace plist
