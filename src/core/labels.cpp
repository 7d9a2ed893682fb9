/*
 * Sorts window and view labels into kinds by their spelling alone, without asking whether such a
 * view exists.
 */
#include "core/labels.hpp"

#include <algorithm>

namespace kavlo::core {

bool is_launcher_label(std::string_view label) {
  if (label == kFirstWindowLabel) return true;
  constexpr std::string_view kPrefix = "launcher-";
  // The size check refuses a bare "launcher-", which all_of would accept because it is true for an
  // empty range.
  if (!label.starts_with(kPrefix) || label.size() == kPrefix.size()) return false;
  label.remove_prefix(kPrefix.size());
  return std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_project_view(std::string_view label) {
  return label.starts_with(kEditorPrefix) || label.starts_with(kCloudPrefix);
}

bool is_project_window_view(std::string_view label) {
  return is_launcher_label(label) || is_project_view(label);
}

}  // namespace kavlo::core
