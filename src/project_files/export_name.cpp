#include "project_files/export_name.hpp"

#include <algorithm>
#include <iterator>

#include "support/ascii.hpp"
#include "support/utf8.hpp"

namespace kavlo::project_files {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

constexpr Range kAlphanumeric[] = {
#include "unicode_alphanumeric.inc"
};

constexpr std::string_view kExtraKept = " -_[],";
constexpr std::size_t kMaxKept = 100;
constexpr std::string_view kFallback = "Font";

bool kept(char32_t code) {
  if (code < 0x80 && kExtraKept.find(static_cast<char>(code)) != std::string_view::npos) {
    return true;
  }
  return is_alphanumeric(code);
}

}  // namespace

bool is_alphanumeric(char32_t code) {
  // The first range whose end is not below the code point is the only one that can hold it.
  const Range* range = std::lower_bound(
      std::begin(kAlphanumeric), std::end(kAlphanumeric), code,
      [](const Range& candidate, char32_t value) { return candidate.last < value; });
  return range != std::end(kAlphanumeric) && range->first <= code;
}

std::string clean_export_name(std::string_view suggested) {
  std::string name;
  std::size_t count = 0;
  while (!suggested.empty() && count < kMaxKept) {
    const auto code = support::pop_code_point(suggested);
    if (!code || !kept(*code)) continue;
    support::append_utf8(name, *code);
    ++count;
  }
  // Only the kept space can be white space: no alphanumeric character is.
  const std::string_view trimmed = support::trim_ascii(name, " ");
  return std::string(trimmed.empty() ? kFallback : trimmed);
}

}  // namespace kavlo::project_files
