#pragma once

// Character sets that a new UFO starts from. Each set is a file "<id>.tsv" in
// _internal/charsets: one character per line, its code point in hexadecimal, a tab and its
// glyph name; empty lines and lines starting with "#" are skipped. The id "blank" needs no file:
// it starts a UFO with the space alone.

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace kavlo_local::charsets {

struct Character {
  char32_t codepoint = 0;
  std::string glyph;
};

inline constexpr const char* kBlank = "blank";

support::Result<std::vector<Character>> load(const std::filesystem::path& runtime_folder,
                                             const std::string& id);

// Parses the text of one set; `name` appears in error texts.
support::Result<std::vector<Character>> parse(const std::string& text, const std::string& name);

}  // namespace kavlo_local::charsets
