#pragma once

#include <string_view>

namespace kavlo::core {

inline constexpr std::string_view kFirstWindowLabel = "launcher";
inline constexpr std::string_view kEditorPrefix = "editor-";
inline constexpr std::string_view kCloudPrefix = "cloud-";

// "launcher", or "launcher-" followed by one or more ASCII digits and nothing else.
bool is_launcher_label(std::string_view label);

// A launcher, editor or cloud view: a view of a project window.
bool is_project_window_view(std::string_view label);

// An editor or cloud view.
bool is_project_view(std::string_view label);

}  // namespace kavlo::core
