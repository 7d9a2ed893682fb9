#pragma once

// Web views: one WebKitWebView per label, each with its own user content manager so that a
// bridge call tells which view made it.

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/state.hpp"

namespace kavlo::platform::gtk {

struct ViewSetup {
  std::string window;
  std::string label;
  std::vector<std::string> init_scripts;
  UrlFilter navigation_filter;
  UrlFilter new_window_filter;
};

// Pages cannot save files behind the program's back: every download is cancelled at once.
void refuse_downloads(WebKitWebContext* context);

// A new view with the bridge, the upload fix and the given scripts; not yet placed or loaded.
std::unique_ptr<View> make_view(ShellState& state, ViewSetup setup);
// Starts loading `url`; a URL without a scheme names an embedded asset.
void load(View& view, const std::string& url);

// Whether the view's page is still of the origin the view opened with.
bool shows_own_origin(const View& view);
// Disconnects everything the shell attached to the view; the widget itself stays.
void forget_view(View& view);

ViewInfo view_info(const View& view);

Status add_view(ShellState& state, const std::string& window, const ViewSpec& spec);
Status set_view_visible(ShellState& state, const std::string& label, bool visible);
Status focus_view(ShellState& state, const std::string& label);
Status close_view(ShellState& state, const std::string& label);
Status reload_view(ShellState& state, const std::string& label);
Status run_script(ShellState& state, const std::string& label, const std::string& script);
void evaluate(ShellState& state, const std::string& label, const std::string& script,
              std::function<void(Result<Json>)> done);
// Runs `body` as the body of an async function and hands back what it returns, as evaluate()
// does. Nothing is evaluated from a string, so it works in pages whose policy forbids that.
void call_function(ShellState& state, const std::string& label, const std::string& body,
                   std::function<void(Result<Json>)> done);

}  // namespace kavlo::platform::gtk
