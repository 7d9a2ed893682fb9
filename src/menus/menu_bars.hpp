#pragma once

#include <string>
#include <string_view>

#include "core/menu_state.hpp"
#include "platform/platform.hpp"

namespace kavlo::menus {

// The launcher bar serves windows whose active view is a launcher view; the editor bar serves
// editor and cloud views.
enum class BarKind { kLauncher, kEditor };

inline constexpr std::string_view kLauncherBarPrefix = "launcher";
inline constexpr std::string_view kEditorBarPrefix = "editor";

std::string_view bar_prefix(BarKind kind);

// The bar as data: the application menu, then every table with the standard items its kind of
// bar keeps. Every program item starts disabled and unchecked.
platform::MenuBar bar_model(BarKind kind, const std::string& product_name);

// Builds the bar with the menu service and records its program items. The first menu service
// error ends the build.
support::Result<core::BuiltMenuBar> build_bar(platform::Shell& shell, BarKind kind,
                                              const std::string& product_name);

}  // namespace kavlo::menus
