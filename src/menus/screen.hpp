#pragma once

#include <string_view>

#include "menus/menu_state.hpp"
#include "platform/platform.hpp"

namespace project_menu {

// The launcher screen serves windows whose active view is a launcher view; the editor screen
// serves editor and cloud views.
enum class ScreenKind { launcher, editor };

inline constexpr std::string_view kLauncherPrefix = "launcher";
inline constexpr std::string_view kEditorPrefix = "editor";

std::string_view screen_prefix(ScreenKind kind);

// Builds one screen's menu bar from the shell's standard bar and the menu tables. Every program
// item starts disabled and unchecked. The first menu service error ends the build.
support::Result<Screen> build(platform::Shell& shell, ScreenKind kind);

}  // namespace project_menu
