#pragma once

// Versions relative to the one this build carries (the CMake project version, which tests/
// receives as KAVLO_PROJECT_VERSION), so that publishing a release never means editing a test.

#include <string>
#include <vector>

namespace kavlo {

inline const std::string kProjectVersion = KAVLO_PROJECT_VERSION;

// MAJOR, MINOR and PATCH of the project version (CMakeLists.txt insists on all three).
inline std::vector<unsigned long> project_version_numbers() {
  std::vector<unsigned long> numbers;
  std::size_t start = 0;
  for (std::size_t dot; (dot = kProjectVersion.find('.', start)) != std::string::npos;
       start = dot + 1) {
    numbers.push_back(std::stoul(kProjectVersion.substr(start, dot - start)));
  }
  numbers.push_back(std::stoul(kProjectVersion.substr(start)));
  return numbers;
}

// The next minor release: the update a running program is offered.
inline std::string newer_version() {
  const auto n = project_version_numbers();
  return std::to_string(n[0]) + "." + std::to_string(n[1] + 1) + ".0";
}

// A release before this one; where the patch number has two digits or more, one whose patch
// number reads as text above it (0.1.9 before 0.1.39), so that comparing texts would show.
inline std::string older_version() {
  const auto n = project_version_numbers();
  const std::string major_minor = std::to_string(n[0]) + "." + std::to_string(n[1]) + ".";
  if (n[2] >= 10) return major_minor + "9";
  if (n[2] > 0) return major_minor + std::to_string(n[2] - 1);
  if (n[1] > 0) return std::to_string(n[0]) + "." + std::to_string(n[1] - 1) + ".0";
  if (n[0] > 0) return std::to_string(n[0] - 1) + ".0.0";
  return "0.0.0-0";  // nothing orders below 0.0.0 but its pre-releases
}

}  // namespace kavlo
