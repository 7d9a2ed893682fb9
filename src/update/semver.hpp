#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace kavlo::update {

// A semantic version: MAJOR.MINOR.PATCH, an optional pre-release after "-" and optional build
// metadata after "+", which takes no part in ordering.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  std::string build;
};

// Parses exactly the semantic version grammar: no "v" prefix, no leading zeros in numbers,
// no empty identifiers.
support::Result<Version> parse_version(std::string_view text);

// Pre-releases order below their release; numeric identifiers compare as numbers and below
// alphanumeric ones; a longer list of equal identifiers orders above a shorter one.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace kavlo::update
