/*
 * Gives pages a small frozen API object and answers the calls that object makes for itself. The
 * script forwards each call over the command bridge; handle_page_api() picks out the dialog and
 * app names and leaves other commands to its caller. Name and version are answered at once, while
 * a panel's reply is sent from its callback, after the panel has been answered.
 */
#include "core/page_api.hpp"

#include "core/labels.hpp"
#include "core/panel_places.hpp"

namespace kavlo::core {

namespace {

using platform::Json;

// Follows the line that names the platform's page-side end of the command bridge as `call`.
constexpr const char* kPageApi = R"JS(
  const api = Object.freeze({
    invoke: (command, args) => call(String(command), args === undefined ? {} : args),
    dialog: Object.freeze({
      open: (options) => call('dialog:open', options === undefined ? {} : options),
      save: (options) => call('dialog:save', options === undefined ? {} : options),
    }),
    app: Object.freeze({
      getName: () => call('app:getName', {}),
      getVersion: () => call('app:getVersion', {}),
    }),
  });
  Object.defineProperty(window, 'kavlo', {value: api, writable: false, configurable: false});
})();)JS";

// Pages of project windows may use the two panels; nothing else of the dialog service.
bool panels_allowed(App& app, const std::string& view) {
  // The hosting window decides, not the view's own label, so an editor view inside a launcher
  // window may open panels too. A view the shell no longer knows is refused.
  auto info = app.shell.view(view);
  if (!info) return false;
  return info->window == kFirstWindowLabel || info->window.starts_with("launcher-");
}

std::string text_member(const Json& options, const char* key) {
  // A missing or mistyped option reads as empty here and as false in flag_member(), so a malformed
  // option does not fail the call.
  auto it = options.find(key);
  return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag_member(const Json& options, const char* key) {
  auto it = options.find(key);
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

platform::PanelRequest panel_request(platform::PanelKind kind, const Json& options) {
  platform::PanelRequest request;
  request.kind = kind;
  if (!options.is_object()) return request;
  request.title = text_member(options, "title");
  request.default_path = text_member(options, "defaultPath");
  request.directory = flag_member(options, "directory");
  // Honoured for open panels only. A save panel asked for several files still has false here, and
  // so its page gets a single path back.
  request.multiple = kind == platform::PanelKind::kOpen && flag_member(options, "multiple");
  if (auto filters = options.find("filters"); filters != options.end() && filters->is_array()) {
    for (const auto& filter : *filters) {
      // A filter that is not an object is dropped; one without usable extensions is kept with an
      // empty list.
      if (!filter.is_object()) continue;
      platform::FileFilter out{text_member(filter, "name"), {}};
      if (auto ext = filter.find("extensions"); ext != filter.end() && ext->is_array()) {
        for (const auto& e : *ext) {
          if (e.is_string()) out.extensions.push_back(e.get<std::string>());
        }
      }
      request.filters.push_back(std::move(out));
    }
  }
  return request;
}

void show_panel(App& app, platform::PanelKind kind, const Json& args, const std::string& view,
                const platform::Reply& reply) {
  if (!panels_allowed(app, view)) {
    reply(support::fail("the dialog service is not available to this page"));
    return;
  }
  platform::PanelRequest request = panel_request(kind, args);
  // Pages of launcher views have no project: their panels start where that kind of file was
  // last put, or at home.
  auto answered = [reply, multiple = request.multiple](platform::PanelAnswer answer) {
    if (!answer) return reply(answer.failure());
    if (!*answer || (*answer)->empty()) return reply(Json(nullptr));
    if (multiple) return reply(Json(**answer));
    reply(Json((*answer)->front()));
  };
  // The qualified name selects the function from panel_places, which adds the starting folder and
  // remembers the chosen one.
  core::show_panel(app, request, std::nullopt, std::move(answered));
}

}  // namespace

std::string page_api_script(const Config& config) {
  // Opens the function that kPageApi closes, so the two pieces only work together. The bridge name
  // is pasted in as a property name: "__kavloBridge" gives "const call = window.__kavloBridge;".
  return "(() => {\n  const call = window." + config.bridge_name + ";" + kPageApi;
}

bool handle_page_api(App& app, const std::string& name, const Json& args, const std::string& view,
                     const platform::Reply& reply) {
  if (name == "dialog:open") {
    show_panel(app, platform::PanelKind::kOpen, args, view, reply);
  } else if (name == "dialog:save") {
    show_panel(app, platform::PanelKind::kSave, args, view, reply);
  } else if (name == "app:getName") {
    reply(Json(product_name_or_default(app.config)));
  } else if (name == "app:getVersion") {
    reply(Json(app.config.version));
  } else {
    // The reply has not been used at this point, so the caller can still answer. A refused panel
    // returns true instead, because its failure has already been sent.
    return false;
  }
  return true;
}

}  // namespace kavlo::core
