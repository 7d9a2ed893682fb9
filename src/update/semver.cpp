/*
 * Parses semantic versions strictly and orders them. parse_version peels the text from the right,
 * first build metadata, then pre-release, and what remains must be three numbers. compare relies
 * on that validation, in particular on numeric pre-release identifiers having no leading zeros,
 * and it ignores the build text.
 */
#include "update/semver.hpp"

#include <algorithm>
#include <charconv>

namespace kavlo::update {

namespace {

using support::fail;
using support::Result;

bool is_digits(std::string_view text) {
  // The empty test is needed because all_of is true for an empty range.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

Result<std::uint64_t> number(std::string_view text) {
  // A lone "0" is fine, while "01" is refused.
  if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return fail("bad number");
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value beyond 64 bits, such as 18446744073709551616, is reported by from_chars and refused,
  // not wrapped.
  if (error != std::errc() || end != text.data() + text.size()) return fail("bad number");
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Empty parts are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty part.
  // The validity checks depend on seeing them.
  while (true) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool valid_identifiers(const std::vector<std::string_view>& identifiers, bool numeric_rule) {
  for (auto identifier : identifiers) {
    if (identifier.empty() ||
        !std::all_of(identifier.begin(), identifier.end(), is_identifier_char)) {
      return false;
    }
    // The rule applies to pre-releases only: "01" is refused there but accepted in build metadata.
    // "0a" passes in both, as it is not all digits.
    if (numeric_rule && is_digits(identifier) && identifier.size() > 1 && identifier[0] == '0') {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  const std::string invalid = "\"" + std::string(text) + "\" is not a semantic version";
  std::string_view rest = text;
  Version version;
  // Build metadata must go first because it may contain hyphens: in "1.0.0+a-b" the hyphen does
  // not start a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = split(rest.substr(plus + 1), '.');
    if (!valid_identifiers(build, false)) return fail(invalid);
    version.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  // The first hyphen is the separator; later ones belong to identifiers, so "1.0.0-rc-1" has the
  // single identifier "rc-1".
  if (auto minus = rest.find('-'); minus != std::string_view::npos) {
    auto pre = split(rest.substr(minus + 1), '.');
    if (!valid_identifiers(pre, true)) return fail(invalid);
    for (auto identifier : pre) version.pre_release.emplace_back(identifier);
    rest = rest.substr(0, minus);
  }
  auto core = split(rest, '.');
  if (core.size() != 3) return fail(invalid);
  auto major = number(core[0]);
  auto minor = number(core[1]);
  auto patch = number(core[2]);
  if (!major || !minor || !patch) return fail(invalid);
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // A release orders above any of its pre-releases.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    const bool x_numeric = is_digits(x);
    const bool y_numeric = is_digits(y);
    // Compared as text because pre-release numbers may exceed 64 bits. "9" is below "10" by
    // length, and "10" is below "11" by its characters.
    if (x_numeric && y_numeric) {
      // No leading zeros, so the longer number is the larger one.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
    } else if (x_numeric != y_numeric) {
      // So "1.0.0-2" orders below "1.0.0-alpha".
      return x_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // All shared identifiers are equal here, so "rc" orders below "rc.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace kavlo::update
