/*
 * Holds what the GTK end-to-end tests share: the one Desktop, the options, assets and menu bar for
 * a test shell, and blocking helpers around the shell's asynchronous calls. A script goes out
 * through the shell's evaluate, whose callback passes the outcome through a Oneshot to the waiting
 * caller; loaded polls on top of that.
 */
#include "desktop.hpp"

#include <thread>

#include "support/oneshot.hpp"
#include "support/process.hpp"

namespace kavlo::gtk_e2e {

namespace {

constexpr std::chrono::seconds kEvalLimit{30};

// The script sits in the head, so app.js has run before the paragraph is parsed. Tests read both
// to see that page and script were served.
constexpr const char* kIndexHtml = R"html(<!doctype html>
<html><head><title>Home</title><script src="/app.js"></script></head>
<body><p id="p">hello</p></body></html>
)html";

}  // namespace

Desktop& desktop() {
  static Desktop instance;
  return instance;
}

platform::Options test_options() {
  return {.identifier = "app.kavlo.test.gtkshell",
          .product_name = "Shell Test",
          .asset_scheme = "shell-test-app",
          .bridge_name = "__testBridge",
          .resource_folder = kResourceFolder,
          .request_body_limit = kRequestBodyLimit,
          .bridge_message_limit = kBridgeMessageLimit};
}

platform::AssetLoader test_assets() {
  return [](const std::string& path) -> std::optional<platform::Asset> {
    // Names are matched without a leading slash, although the page asks for /app.js.
    if (path == "index.html") return platform::Asset{"text/html", kIndexHtml};
    if (path == "app.js") return platform::Asset{"text/javascript", "window.appLoaded = true;"};
    return std::nullopt;
  };
}

platform::MenuBar standard_menu_bar() {
  using platform::MenuRole;
  auto standard = [](MenuRole role, std::string text = "", std::string accelerator = "") {
    platform::MenuItem item;
    item.kind = platform::MenuItem::Kind::kStandard;
    item.role = role;
    item.text = std::move(text);
    item.accelerator = std::move(accelerator);
    return item;
  };
  platform::MenuItem separator;
  separator.kind = platform::MenuItem::Kind::kSeparator;
  return {{
      {"Shell Test",
       {standard(MenuRole::kAbout, "About Shell Test"),
        standard(MenuRole::kQuit, "Quit", "CmdOrCtrl+Q")}},
      {"File", {}},
      {"Edit",
       {standard(MenuRole::kUndo), standard(MenuRole::kRedo), separator, standard(MenuRole::kCut),
        standard(MenuRole::kCopy), standard(MenuRole::kPaste), standard(MenuRole::kSelectAll)}},
      {"Window", {standard(MenuRole::kCloseWindow, "Close", "CmdOrCtrl+W")}},
      {"Help", {}},
  }};
}

// Call this from a worker thread: on the main thread the wait would block the loop that has to
// deliver the answer.
Result<Json> eval(platform::Shell& shell, const std::string& view, const std::string& script) {
  // Shared with the callback, which may still run after the wait below has timed out and this
  // function has returned.
  auto result = std::make_shared<support::Oneshot<Result<Json>>>();
  shell.evaluate(view, script, [result](Result<Json> value) { result->send(std::move(value)); });
  auto value = result->wait_for(kEvalLimit);
  // An empty optional means no answer came in time; a script that failed arrives as an error
  // inside the value.
  if (!value) return support::fail("the script did not finish");
  return std::move(*value);
}

bool loaded(platform::Shell& shell, const std::string& view, const std::string& url) {
  return eventually([&] {
    // The view reports the URL it is going to at once; the document says where it is.
    auto state = eval(shell, view, "[location.href, document.readyState]");
    return state && *state == Json::array({url, "complete"});
  });
}

platform::WindowSpec window_spec(const std::string& label, const std::string& url) {
  platform::WindowSpec spec;
  spec.label = label;
  spec.url = url;
  spec.title = "Test " + label;
  spec.size = {640, 480};
  return spec;
}

std::string run(const std::vector<std::string>& argv) {
  auto output = support::run_captured(argv);
  if (!output) return "failed to run: " + output.error();
  // Errors the tool prints are appended, so they show up in comparisons. The exit status is not
  // looked at.
  return output->out + output->err;
}

}  // namespace kavlo::gtk_e2e
