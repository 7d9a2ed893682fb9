/*
 * Builds the web views that windows show and carries out the commands aimed at them by label.
 * make_view wires a WebKitWebView to its bridge, its start scripts and the signal handlers, load
 * fixes the origin the page must keep, and forget_view undoes the wiring before a View is freed.
 * The handlers get a raw View pointer and decide from its filters and origin what may load, what
 * goes to the browser and what is dropped. Scripts run either without an answer through
 * run_script, or through call_in_page, whose JSON reply on_evaluated turns into a Result.
 */
#include "platform/gtk/views.hpp"

#include <algorithm>
#include <cmath>

#include "platform/gtk/bridge.hpp"
#include "platform/gtk/compat.hpp"
#include "platform/gtk/schemes.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/url.hpp"

namespace kavlo::platform::gtk {

namespace {

constexpr std::size_t kBridgeTokenLength = 32;

// The body of the function that runs a test's script in the page's own world: it awaits
// `value_of` and hands back {"ok": value} or {"error": text} as JSON text, so that the message of
// a thrown error arrives without the engine's decoration and a value JSON cannot express becomes
// null rather than a failure.
std::string evaluation_body(const std::string& value_of) {
  // `value_of` is pasted in after `await`, so it must be a single JavaScript expression; a promise
  // is waited for and a plain value passes through. The first try catches what the script throws
  // or rejects with, the second what JSON.stringify throws, for example on an object that contains
  // itself.
  return "let value;\ntry {\n  value = await " + value_of + R"js(;
} catch (error) {
  const text = error && typeof error.message === 'string' ? error.message : String(error);
  return JSON.stringify({error: text});
}
try {
  return JSON.stringify({ok: value});
} catch (error) {
  return JSON.stringify({error: String(error && error.message || error)});
}
)js";
}

// Frames that load nothing of their own keep their parent's origin, so they are not
// navigations away from it.
bool inherits_origin(const std::string& url) {
  return url == "about:blank" || url == "about:srcdoc";
}

void open_outside(const std::string& url) {
  // Neither an error slot nor a callback is given, so a launch that fails goes unreported.
  g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
}

std::string origin_of(const std::string& url) {
  auto parsed = support::parse_url(url);
  return parsed ? support::origin(*parsed) : std::string();
}

// An action without a request or URI gives an empty string, so the filters are handed a string in
// any case.
std::string action_url(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// Returning TRUE tells WebKit that the decision has been made here; FALSE leaves it to WebKit's
// default, which lets the load go on. The lambda only records the outcome in `refused` and
// `decided`, apart from a response that can be shown, which it accepts on the spot. Refusals are
// carried out in one place at the end.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* view = static_cast<View*>(data);
  bool refused = false;
  bool decided = false;
  guarded_callback([&] {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // The shell never downloads: what a view cannot show (a bare error status, say) is
      // dropped, and everything else is shown, attachments included.
      if (webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_use(decision);
        decided = true;
      } else {
        refused = true;
      }
      return;
    }
    // Other decision types leave both flags false and so fall through to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    const std::string url =
        action_url(webkit_navigation_policy_decision_get_navigation_action(navigation));
    // Two tests must pass: the filter, if there is one, and the origin comparison. A view without
    // a filter is still held to its origin, and a filter that says yes cannot widen it.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      // Whatever page a view shows gets the command bridge, so it never leaves the origin it
      // opened with, whatever its filter allows.
      refused =
          !inherits_origin(url) && ((view->navigation_filter && !view->navigation_filter(url)) ||
                                    origin_of(url) != view->origin);
      return;
    }
    // A new window never opens inside the shell; one the filter allows goes to the browser.
    if (view->new_window_filter && view->new_window_filter(url)) open_outside(url);
    // Refused even when the URL was just handed to the browser, since the page must not open it
    // here as well.
    refused = true;
  });
  if (decided) return TRUE;
  if (!refused) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* view = static_cast<View*>(data);
  // Only a crash loses a page by surprise; the other reason is the shell's own doing.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  guarded_callback([&] {
    // Set before the event goes out, so that a page_crashed handler that asks view_info already
    // sees the crash. The flag is recorded even while events are switched off, and stays until
    // reload_view clears it.
    view->crashed = true;
    const Events& events = view->state->events;
    if (view->state->deliver_events && events.page_crashed) events.page_crashed(view->label);
  });
}

// window.open asks only here, without a new-window decision first.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* view = static_cast<View*>(data);
  guarded_callback([&] {
    const std::string url = action_url(action);
    if (view->new_window_filter && view->new_window_filter(url)) open_outside(url);
  });
  // Null tells WebKit that no new view was made, so window.open yields no window in the page.
  return nullptr;
}

void add_script(WebKitUserContentManager* content, const std::string& source) {
  // Top frame only and at document start: embedded frames do not get the script, and it runs
  // before the page's own scripts.
  auto script = Ref<WebKitUserScript>::adopt(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

// Completes the call begun in call_in_page. `data` is the heap-allocated callback, taken back into
// a unique_ptr first so that it is freed on each path. The View is not touched, so a result can
// still be delivered after its View has been closed.
void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(Result<Json>)>> done(
      static_cast<std::function<void(Result<Json>)>*>(data));
  GError* failure = nullptr;
  auto value = Ref<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, &failure));
  // Takes ownership of the GError so that it is freed on return; `value` must not be read when it
  // is set.
  OwnedError error(failure);
  guarded_callback([&] {
    if (error) {
      (*done)(support::fail(error->message));
      return;
    }
    // The reply is the JSON text from evaluation_body. A script giving 2 arrives as {"ok":2} and
    // yields 2; one giving undefined arrives as {}, because JSON.stringify leaves the key out, and
    // the default below turns that into null.
    OwnedString text(jsc_value_to_string(value.get()));
    auto json = support::parse_json(text ? text.get() : "");
    if (!json || !json->is_object()) {
      (*done)(support::fail("the script's result could not be read"));
    } else if (json->contains("error")) {
      (*done)(support::fail((*json)["error"].is_string() ? (*json)["error"].get<std::string>()
                                                         : "the script failed"));
    } else {
      (*done)(json->value("ok", Json(nullptr)));
    }
  });
}

void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

}  // namespace

void refuse_downloads(WebKitWebContext* context) {
  // Connected on the context, so one call covers the views created with that context.
  g_signal_connect(context, "download-started", G_CALLBACK(on_download), nullptr);
}

// The View is heap-allocated because its address goes to the signal handlers and must not change
// when the unique_ptr is moved. `state` is kept as a pointer and has to outlive the view. The
// widget comes back with a floating reference, so the caller must put it in a container, as
// create_window and add_view do. Before the View is freed, forget_view has to run.
std::unique_ptr<View> make_view(ShellState& state, ViewSetup setup) {
  auto view = std::make_unique<View>();
  view->state = &state;
  view->label = std::move(setup.label);
  view->window = std::move(setup.window);
  view->navigation_filter = std::move(setup.navigation_filter);
  view->new_window_filter = std::move(setup.new_window_filter);
  // Must be set before the two bridge steps below: the injected script carries this token, and
  // each view gets its own.
  view->bridge_token = support::random_name(kBridgeTokenLength);
  view->content = Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  WebKitUserContentManager* content = view->content.get();
  attach_bridge(*view);
  // The bridge goes in first, so that the init scripts, added last, run with it already in place.
  add_script(content, bridge_script(state.options.bridge_name, view->bridge_token));
  add_script(content, upload_compat_script());
  for (const auto& script : setup.init_scripts) add_script(content, script);
  // The context and the content manager can be set only while the object is being constructed,
  // hence g_object_new with properties instead of setters afterwards.
  view->widget =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.context.get(),
                                   "user-content-manager", content, nullptr));
  // A link or file dropped on a view would replace its page; drops do nothing instead.
  gtk_drag_dest_unset(GTK_WIDGET(view->widget));
  g_signal_connect(view->widget, "decide-policy", G_CALLBACK(on_decide_policy), view.get());
  g_signal_connect(view->widget, "create", G_CALLBACK(on_create), view.get());
  g_signal_connect(view->widget, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   view.get());
  return view;
}

void load(View& view, const std::string& url) {
  const std::string page = asset_url(view.state->options.asset_scheme, url);
  // Set before the load starts, because on_decide_policy compares that very navigation with it. It
  // is taken from the resolved page address, not from `url`, which may be a bare asset name
  // without an origin.
  view.origin = origin_of(page);
  webkit_web_view_load_uri(view.widget, page.c_str());
}

bool shows_own_origin(const View& view) {
  // The URI is null until something has been loaded; such a view does not count as showing its own
  // origin.
  const char* uri = webkit_web_view_get_uri(view.widget);
  return uri && origin_of(uri) == view.origin;
}

// Must run while the widget still exists and before the View is freed. Handlers are matched by
// their data pointer, which is why make_view passes the View itself to each of them. The bridge is
// detached while the content manager is still held.
void forget_view(View& view) {
  g_signal_handlers_disconnect_by_data(view.widget, &view);
  detach_bridge(view);
  view.content.reset();
}

ViewInfo view_info(const View& view) {
  const char* uri = webkit_web_view_get_uri(view.widget);
  return ViewInfo{view.label, view.window, uri ? uri : "",
                  gtk_widget_get_visible(GTK_WIDGET(view.widget)) != FALSE, view.crashed};
}

Status add_view(ShellState& state, const std::string& window_label, const ViewSpec& spec) {
  Window* window = find_window(state, window_label);
  if (!window) return support::fail(no_window(window_label));
  // Windows and views share one set of labels, because a window's own view bears the window's
  // label. Both lookups are needed to keep a label unambiguous.
  if (find_view(state, spec.label) || find_window(state, spec.label)) {
    return support::fail("a webview with label `" + spec.label + "` already exists");
  }
  auto view = make_view(state, ViewSetup{window_label, spec.label, spec.init_scripts,
                                         spec.navigation_filter, spec.new_window_filter});
  // The view fills the content area from its position on and follows the window's size, so
  // the size it was asked for only matters at the moment it is added.
  GtkWidget* widget = GTK_WIDGET(view->widget);
  // The position comes in physical pixels while GTK margins are logical. At scale 2 an x of 301
  // becomes 150.5, rounded to 151. The scale is held as a double so that the division keeps its
  // fraction.
  const double scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window->widget)));
  gtk_widget_set_margin_start(widget, static_cast<int>(std::lround(spec.x / scale)));
  gtk_widget_set_margin_top(widget, static_cast<int>(std::lround(spec.y / scale)));
  // The overlay takes over the widget's floating reference here; the View object itself is handed
  // to the window at the end.
  gtk_overlay_add_overlay(window->overlay, widget);
  gtk_widget_show(widget);
  load(*view, spec.url);
  window->views.push_back(std::move(view));
  return {};
}

Status set_view_visible(ShellState& state, const std::string& label, bool visible) {
  View* view = find_view(state, label);
  if (!view) return support::fail(no_view(label));
  gtk_widget_set_visible(GTK_WIDGET(view->widget), visible);
  return {};
}

Status focus_view(ShellState& state, const std::string& label) {
  View* view = find_view(state, label);
  if (!view) return support::fail(no_view(label));
  // Moves the keyboard focus within the window; raising the window is left to focus_window.
  gtk_widget_grab_focus(GTK_WIDGET(view->widget));
  return {};
}

Status reload_view(ShellState& state, const std::string& label) {
  View* view = find_view(state, label);
  if (!view) return support::fail(no_view(label));
  // A reload starts a new page, so the crash mark is dropped here; otherwise view_info would go on
  // reporting it.
  view->crashed = false;
  webkit_web_view_reload(view->widget);
  return {};
}

Status close_view(ShellState& state, const std::string& label) {
  View* view = find_view(state, label);
  if (!view) return support::fail(no_view(label));
  Window* window = find_window(state, view->window);
  // A window's own view is recognised by sharing the window's label and goes away only together
  // with the window.
  if (!window || view->label == window->label) {
    return support::fail("a window's own view cannot be closed");
  }
  // The search relies on view->window naming the window whose list owns the view, which
  // create_window and add_view both ensure.
  auto owned = std::find_if(window->views.begin(), window->views.end(),
                            [&](const auto& entry) { return entry.get() == view; });
  // Ownership is moved out before the entry is erased, so the View outlives both the disconnecting
  // and the widget's destruction. Disconnecting comes first so that signals sent during
  // destruction no longer reach it.
  std::unique_ptr<View> closing = std::move(*owned);
  window->views.erase(owned);
  forget_view(*closing);
  gtk_widget_destroy(GTK_WIDGET(closing->widget));
  return {};
}

Status run_script(ShellState& state, const std::string& label, const std::string& script) {
  View* view = find_view(state, label);
  if (!view) return support::fail(no_view(label));
  // No callback is given, so the script's result and its errors are dropped; success only means
  // that the view was found.
  webkit_web_view_evaluate_javascript(view->widget, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return {};
}

namespace {

// `done` is called at once when the label is unknown, and otherwise later from on_evaluated, so
// callers must cope with both. The callback is moved to the heap to survive until then. The null
// world name selects the page's own script world.
void call_in_page(ShellState& state, const std::string& label, const std::string& body,
                  GVariant* arguments, std::function<void(Result<Json>)> done) {
  View* view = find_view(state, label);
  if (!view) return done(support::fail(no_view(label)));
  webkit_web_view_call_async_javascript_function(
      view->widget, body.c_str(), static_cast<gssize>(body.size()), arguments, nullptr, nullptr,
      nullptr, on_evaluated, new std::function<void(Result<Json>)>(std::move(done)));
}

}  // namespace

void evaluate(ShellState& state, const std::string& label, const std::string& script,
              std::function<void(Result<Json>)> done) {
  // A GVariant string must be UTF-8 and ends at its first NUL. Validating with an explicit length
  // also rejects embedded NULs, which would otherwise cut the script short.
  if (!g_utf8_validate(script.data(), static_cast<gssize>(script.size()), nullptr)) {
    return done(support::fail("the script is not valid UTF-8"));
  }
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // The source travels as an argument named `script`, not pasted into the function text, so quotes
  // and line breaks in it need no escaping. The indirect eval then runs it in the global scope,
  // out of reach of the wrapper's own variables.
  g_variant_dict_insert(&arguments, "script", "s", script.c_str());
  // The dictionary's value is floating until the call takes it; a view that is gone leaves it
  // to be dropped here.
  GVariant* values = g_variant_ref_sink(g_variant_dict_end(&arguments));
  call_in_page(state, label, evaluation_body("(0, eval)(script)"), values, std::move(done));
  g_variant_unref(values);
}

void call_function(ShellState& state, const std::string& label, const std::string& body,
                   std::function<void(Result<Json>)> done) {
  if (!g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr)) {
    return done(support::fail("the function body is not valid UTF-8"));
  }
  // The line breaks around the body matter: if it ends in a // comment, the closing brackets would
  // otherwise become part of that comment.
  call_in_page(state, label, evaluation_body("(async () => {\n" + body + "\n})()"), nullptr,
               std::move(done));
}

}  // namespace kavlo::platform::gtk
