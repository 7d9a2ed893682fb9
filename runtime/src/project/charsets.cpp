/*
 * Turns the id of a character set into its code points and glyph names. load() answers the blank
 * set itself, vets any other id before it becomes part of a path, then reads the file and hands
 * its text to parse(), which stops at the first bad line and names it in the failure.
 */
#include "project/charsets.hpp"

#include <cctype>
#include <charconv>
#include <set>
#include <sstream>

#include "files/files.hpp"

namespace kavlo_local::charsets {

namespace {

constexpr char32_t kLastCodepoint = 0x10FFFF;

// The id becomes a file name, so "a/b" fails on its slash and "../x" on its leading dot.
bool valid_id(const std::string& id) {
  if (id.empty() || id.front() == '.') return false;
  for (unsigned char c : id) {
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

}  // namespace

support::Result<std::vector<Character>> parse(const std::string& text, const std::string& name) {
  std::vector<Character> characters;
  std::set<std::string> names;
  std::set<char32_t> codepoints;
  std::istringstream lines(text);
  std::string line;
  // Skipped lines are counted too, so the number matches the one an editor shows.
  for (int number = 1; std::getline(lines, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    auto where = name + " line " + std::to_string(number);
    size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) {
      return support::fail(where + ": expected a code point, a tab and a glyph name");
    }
    unsigned long value = 0;
    // Only bare hex digits up to the tab pass: "0041" gives 0x41, while "U+0041" stops at once and
    // "0x41" stops at the x, short of the tab.
    auto [end, error] = std::from_chars(line.data(), line.data() + tab, value, 16);
    if (error != std::errc() || end != line.data() + tab || value > kLastCodepoint) {
      return support::fail(where + ": invalid code point");
    }
    Character character{static_cast<char32_t>(value), line.substr(tab + 1)};
    if (!names.insert(character.glyph).second || !codepoints.insert(character.codepoint).second) {
      return support::fail(where + ": repeats a glyph name or code point");
    }
    characters.push_back(std::move(character));
  }
  return characters;
}

support::Result<std::vector<Character>> load(const std::filesystem::path& runtime_folder,
                                             const std::string& id) {
  if (id == kBlank) return std::vector<Character>{{U' ', "space"}};
  if (!valid_id(id)) return support::fail("unknown character set " + id);
  auto path = runtime_folder / "_internal" / "charsets" / (id + ".tsv");
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return support::fail("unknown character set " + id);
  }
  auto text = files::read(path);
  if (!text) return text.failure();
  return parse(*text, id + ".tsv");
}

}  // namespace kavlo_local::charsets
