// Windows, views, the command bridge and custom schemes of the GTK backend, in real WebKitGTK
// views under Xvfb.

#include <gtest/gtest.h>

#include <thread>

#include "desktop.hpp"
#include "support/headers.hpp"

namespace kavlo::gtk_e2e {
namespace {

std::vector<std::string> labels_of(const std::vector<platform::WindowInfo>& windows) {
  std::vector<std::string> labels;
  for (const auto& window : windows) labels.push_back(window.label);
  return labels;
}

bool has_window(const std::string& label) { return desktop().shell->window(label).has_value(); }

// Answers every request with the same page, whatever its URL. The handler stays in place until a
// test sets another or clears it.
void serve_page() {
  desktop().set_scheme(
      [](const std::string&, platform::SchemeRequest, platform::Responder respond) {
        respond({200, {{"content-type", "text/html"}}, "<!doctype html><p>page</p>"});
      });
}

TEST(GtkShell, WindowsAndViewsAreListedInOrderAndAddressedByLabel) {
  platform::Shell& shell = *desktop().shell;
  // The handler has to be there before a view asks for a page of the custom scheme.
  serve_page();
  ASSERT_TRUE(shell.create_window(window_spec("w-a")));
  ASSERT_TRUE(shell.create_window(window_spec("w-b")));
  // A window's first view carries the window's own label, which is why the refusal speaks of a
  // webview.
  auto duplicate = shell.create_window(window_spec("w-a"));
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error(), "a webview with label `w-a` already exists");

  const auto labels = labels_of(shell.windows());
  // Other windows, such as "home", may be open already, so only the last two labels are compared.
  ASSERT_GE(labels.size(), 3u);
  EXPECT_EQ(std::vector(labels.end() - 2, labels.end()), (std::vector<std::string>{"w-a", "w-b"}));
  auto info = shell.window("w-a");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, "Test w-a");
  // The spec gives logical sizes and the result is in device pixels: at a scale of 2, 640 by 480
  // is reported as 1280 by 960.
  EXPECT_EQ(info->inner_size.width, static_cast<std::uint32_t>(640 * info->scale));
  EXPECT_EQ(info->inner_size.height, static_cast<std::uint32_t>(480 * info->scale));
  ASSERT_TRUE(shell.set_title("w-a", "Renamed"));
  EXPECT_EQ(shell.window("w-a")->title, "Renamed");

  // A relative URL names an embedded asset; an absolute path inside it stays on that origin.
  ASSERT_TRUE(loaded("w-a", kAssetPage));
  // The text comes from index.html and the flag from app.js, so both assets were served from the
  // embedded set.
  EXPECT_EQ(evaluated("w-a", "[document.getElementById('p').textContent, window.appLoaded]"),
            Json::parse(R"(["hello", true])"));
  // An asset that the loader doesn't know is answered with a status, so fetch resolves instead of
  // rejecting.
  EXPECT_EQ(evaluated("w-a", "fetch('/missing.css').then(r => r.status)"), 404);

  platform::ViewSpec spec;
  spec.label = "v-a1";
  spec.url = kSchemePage;
  ASSERT_TRUE(shell.add_view("w-a", spec));
  EXPECT_FALSE(shell.add_view("w-a", spec));
  EXPECT_FALSE(shell.add_view("nowhere", spec));
  ASSERT_TRUE(loaded("v-a1", kSchemePage));
  // The window's own view comes first, under the window's label, followed by the added one.
  auto views = shell.views("w-a");
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].label, "w-a");
  EXPECT_EQ(views[0].url, kAssetPage);
  EXPECT_EQ(views[1].label, "v-a1");
  EXPECT_EQ(views[1].window, "w-a");

  // Hiding affects this one view; the other view in the same window stays visible.
  ASSERT_TRUE(shell.hide_view("w-a"));
  EXPECT_FALSE(shell.view("w-a")->visible);
  EXPECT_TRUE(shell.view("v-a1")->visible);
  ASSERT_TRUE(shell.show_view("w-a"));
  EXPECT_TRUE(shell.view("w-a")->visible);

  // The view that came with the window can't be closed on its own; it goes when the window is
  // destroyed.
  EXPECT_FALSE(shell.close_view("w-a"));
  ASSERT_TRUE(shell.close_view("v-a1"));
  EXPECT_EQ(shell.views("w-a").size(), 1u);
  EXPECT_EQ(shell.view("v-a1").error(), "webview not found: v-a1");
  EXPECT_EQ(shell.set_title("nope", "x").error(), "window not found: nope");
  desktop().set_scheme(nullptr);

  ASSERT_TRUE(shell.destroy_window("w-b"));
  EXPECT_FALSE(has_window("w-b"));
  // destroy_window has removed and recorded the window by the time it returns, so nothing is
  // polled here, unlike after close_window.
  const auto destroyed = desktop().read(desktop().destroyed);
  EXPECT_NE(std::find(destroyed.begin(), destroyed.end(), "w-b"), destroyed.end());
  ASSERT_TRUE(shell.destroy_window("w-a"));
}

TEST(GtkShell, EmbeddedPagesShareOneLocalStorage) {
  platform::Shell& shell = *desktop().shell;
  ASSERT_TRUE(shell.create_window(window_spec("store-a")));
  ASSERT_TRUE(shell.create_window(window_spec("store-b")));
  ASSERT_TRUE(loaded("store-a", kAssetPage));
  ASSERT_TRUE(loaded("store-b", kAssetPage));
  // Storage belongs to an origin, and both views show the same page of it. Until the value
  // arrives, the other view reads null, which doesn't equal the text.
  ASSERT_TRUE(eval("store-a", "localStorage.setItem('shared', 'from a')"));
  // Each view has its own web process; the storage reaches the other one shortly after.
  EXPECT_TRUE(eventually(
      [] { return evaluated("store-b", "localStorage.getItem('shared')") == "from a"; }));
  ASSERT_TRUE(shell.destroy_window("store-a"));
  ASSERT_TRUE(shell.destroy_window("store-b"));
}

TEST(GtkShell, EvaluateAwaitsPromisesAndReportsErrorsByTheirMessage) {
  // The "home" window isn't created by this test: it has to exist before the test starts and must
  // be left open for others that use it.
  ASSERT_TRUE(loaded("home", kAssetPage));
  // The promise settles after 50 milliseconds, so a result of this shape shows that evaluate
  // waited for it. Values cross over as JSON.
  EXPECT_EQ(evaluated("home", "new Promise(r => setTimeout(() => r({a: [1, 'x']}), 50))"),
            Json::parse(R"({"a": [1, "x"]})"));
  // JSON has no undefined, so it arrives as null.
  EXPECT_EQ(evaluated("home", "undefined"), nullptr);
  // An Error is reported by its message alone, without the type in front, whether it was thrown or
  // came from a rejected promise. A rejection with a string gives the string itself. Scripts may
  // also be statements, as the throw shows.
  EXPECT_EQ(eval("home", "Promise.reject(new Error('nope'))").error(), "nope");
  EXPECT_EQ(eval("home", "throw new TypeError('bad type')").error(), "bad type");
  EXPECT_EQ(eval("home", "Promise.reject('plain text')").error(), "plain text");
  EXPECT_EQ(eval("missing", "1").error(), "webview not found: missing");
  EXPECT_FALSE(desktop().shell->run_script("missing", "1"));
  // run_script hands back no value from the page and doesn't wait for the effect, so the variable
  // is polled.
  ASSERT_TRUE(desktop().shell->run_script("home", "window.ranByScript = 7"));
  EXPECT_TRUE(eventually([] {
    auto value = eval("home", "window.ranByScript");
    return value && *value == 7;
  }));
}

TEST(GtkShell, BridgeCallsSettleWithTheHandlersReplyFromAnyThread) {
  desktop().set_commands(
      [](const std::string& command, Json args, const std::string& view, platform::Reply reply) {
        // Returning destroys the handler's copy of reply. Once the last copy is gone unanswered,
        // the page's promise is rejected with a fixed message instead of staying pending.
        if (command == "drop") return;  // the reply goes away unanswered
        // Captured by value, because command and view are references that end with the handler
        // while the detached thread may run on.
        std::thread([=] {
          if (command == "echo") return reply(Json{{"view", view}, {"args", args}});
          reply(support::fail("No such command: " + command + "."));
        }).detach();
      });
  ASSERT_TRUE(loaded("home", kAssetPage));
  EXPECT_EQ(evaluated("home", "__testBridge('echo', {n: 1, s: 'ü'})"),
            Json::parse(R"({"view": "home", "args": {"n": 1, "s": "ü"}})"));
  // Left-out arguments reach the handler as an empty object, not as null.
  EXPECT_EQ(evaluated("home", "__testBridge('echo')"),
            Json::parse(R"({"view": "home", "args": {}})"));
  EXPECT_EQ(
      evaluated("home", "__testBridge('nope', {}).catch(e => [e instanceof Error, e.message])"),
      Json::parse(R"([true, "No such command: nope."])"));
  EXPECT_EQ(evaluated("home", "__testBridge('drop', {}).catch(e => e.message)"),
            "the command ended without an answer");
  // The page cannot replace the bridge, and a message without the page's token is refused.
  EXPECT_EQ(evaluated("home",
                      "window.__testBridge = null; [typeof __testBridge, __testBridge.name, "
                      "Object.keys(window).includes('__testBridge')]"),
            Json::parse(R"(["function", "__testBridge", false])"));
  // The raw message handler stays within the page's reach. It answers with a promise, so the
  // refusal comes back as a rejection that the script can catch.
  EXPECT_EQ(evaluated("home",
                      "window.webkit.messageHandlers.__testBridge.postMessage("
                      "JSON.stringify({command: 'echo', args: {}})).catch(e => e.message)"),
            "bridge call from an unknown frame");
  // Other tests share this Desktop, so each one takes its handler away again.
  desktop().set_commands(nullptr);
}

// Calls are read off the main thread one at a time: a large call made first still reaches the
// handler first.
TEST(GtkShell, BridgeCallsReachTheHandlerInTheOrderThePageMadeThem) {
  std::vector<int> order;  // touched on the main thread only, until the calls have settled
  desktop().set_commands(
      [&order](const std::string&, Json args, const std::string&, platform::Reply reply) {
        // Recorded when the call arrives, before the reply, so the list shows the order of
        // arrival.
        order.push_back(args["n"].get<int>());
        reply(args["n"]);
      });
  ASSERT_TRUE(loaded("home", kAssetPage));
  // The first call carries 16 MiB of padding, which stays below the 20 MiB limit but takes far
  // longer to read than the two small calls after it.
  EXPECT_EQ(evaluated("home",
                      "Promise.all([__testBridge('note', {n: 1, pad: 'x'.repeat(16 << 20)}), "
                      "__testBridge('note', {n: 2}), __testBridge('note', {n: 3})])"),
            Json::parse("[1, 2, 3]"));
  // Promise.all returns results in the order of its inputs, so [1, 2, 3] would come out above even
  // if the calls had arrived mixed up. Only this list shows the real order.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  // The handler refers to the local `order`, so it has to be removed before the test returns.
  desktop().set_commands(nullptr);
}

TEST(GtkShell, ABridgeCallOverTheLimitIsRefusedWithoutReachingTheHandler) {
  int calls = 0;  // touched on the main thread only, until the calls have settled
  desktop().set_commands(
      [&calls](const std::string&, Json, const std::string&, platform::Reply reply) {
        ++calls;
        reply(Json(nullptr));
      });
  ASSERT_TRUE(loaded("home", kAssetPage));
  // The padding alone is exactly as long as the limit, so the JSON around it takes the message
  // over.
  EXPECT_EQ(
      evaluated("home", "__testBridge('note', {pad: 'x'.repeat(" +
                            std::to_string(kBridgeMessageLimit) + ")}).catch(e => e.message)"),
      platform::kBridgeMessageTooLong);
  // Sent past the page's wrapper too.
  EXPECT_EQ(
      evaluated("home", "window.webkit.messageHandlers.__testBridge.postMessage('x'.repeat(" +
                            std::to_string(kBridgeMessageLimit + 1) + ")).catch(e => e.message)"),
      platform::kBridgeMessageTooLong);
  // A small call still works after the refusals, and it is the only one the handler counts.
  EXPECT_EQ(evaluated("home", "__testBridge('note', {})"), nullptr);
  EXPECT_EQ(calls, 1);
  desktop().set_commands(nullptr);
}

TEST(GtkShell, SchemeRequestsCarryMethodHeadersAndBodyBothWays) {
  std::vector<std::pair<std::string, platform::SchemeRequest>> seen;
  desktop().set_scheme([&seen](const std::string& view, platform::SchemeRequest request,
                               platform::Responder respond) {
    // The page itself is answered here and not recorded, so `seen` holds just the fetch made by
    // the script.
    if (request.url == kSchemePage) {
      return respond({200, {{"content-type", "text/html"}}, "<!doctype html><p>page</p>"});
    }
    {
      // The Desktop's mutex guards this local as well, because the read further down takes the
      // same lock.
      std::lock_guard lock(desktop().mutex);
      seen.emplace_back(view, request);
    }
    // The answer comes from another thread after the handler has returned; respond is copied into
    // it for that.
    std::thread([respond] {
      respond({418, {{"content-type", "application/json"}, {"x-answer", "yes"}}, R"({"ok":true})"});
    }).detach();
  });
  ASSERT_TRUE(desktop().shell->create_window(window_spec("scheme", kSchemePage)));
  ASSERT_TRUE(loaded("scheme", kSchemePage));
  EXPECT_EQ(evaluated("scheme",
                      "fetch('/api/x?a=1&b', {method: 'PUT', headers: {'X-Custom': 'Value'}, "
                      "body: 'payload'}).then(async r => [r.status, r.headers.get('x-answer'), "
                      "r.headers.get('content-type'), await r.text()])"),
            Json::parse(R"([418, "yes", "application/json", "{\"ok\":true}"])"));
  // read accepts any object, not only the Desktop's fields, and copies it under the lock.
  const auto requests = desktop().read(seen);
  ASSERT_EQ(requests.size(), 1u);
  const auto& [view, request] = requests[0];
  EXPECT_EQ(view, "scheme");
  EXPECT_EQ(request.method, "PUT");
  // The path is resolved against the page's origin, and the query arrives as written, including
  // the "b" without a value.
  EXPECT_EQ(request.url, "kavlo-test://localhost/api/x?a=1&b");
  EXPECT_EQ(support::find_header(request.headers, "x-custom"), "Value");
  // The script wrote X-Custom with capitals, but names have to reach the handler in lower case.
  for (const auto& header : request.headers) {
    EXPECT_TRUE(std::none_of(header.name.begin(), header.name.end(), ::isupper)) << header.name;
  }
  // The body may come in pieces, so it is joined before it is compared.
  EXPECT_EQ(request.body.joined(), "payload");
  desktop().set_scheme(nullptr);
  ASSERT_TRUE(desktop().shell->destroy_window("scheme"));
}

TEST(GtkShell, NavigationFilterRefusesAndNoNewWindowOpens) {
  // `asked` collects what the navigation filter is asked about and `requested` what the scheme
  // handler is asked to serve. A refused URL must appear in the first and not in the second.
  std::vector<std::string> asked;
  std::vector<std::string> requested;
  desktop().set_scheme([&requested](const std::string&, platform::SchemeRequest request,
                                    platform::Responder respond) {
    {
      std::lock_guard lock(desktop().mutex);
      requested.push_back(request.url);
    }
    respond({200, {{"content-type", "text/html"}}, "<!doctype html><p>page</p>"});
  });
  platform::Shell& shell = *desktop().shell;
  ASSERT_TRUE(shell.create_window(window_spec("nav", kSchemePage)));
  platform::ViewSpec spec;
  spec.label = "nav-view";
  spec.url = kSchemePage;
  spec.navigation_filter = [&asked](const std::string& url) {
    std::lock_guard lock(desktop().mutex);
    asked.push_back(url);
    return url.rfind("kavlo-test://localhost/", 0) == 0;
  };
  ASSERT_TRUE(shell.add_view("nav", spec));
  ASSERT_TRUE(loaded("nav-view", kSchemePage));
  // The variable lives as long as the document, so finding it later shows that the page was not
  // replaced.
  ASSERT_TRUE(eval("nav-view", "window.marker = 42"));

  const std::string refused = "kavlo-test://elsewhere/page";
  ASSERT_TRUE(eval("nav-view", "location.href = '" + refused + "'; 1"));
  // Wait for the filter to be asked first. Without that, the check for a missing request could
  // pass before the navigation was even tried.
  ASSERT_TRUE(eventually([&] {
    auto seen = desktop().read(asked);
    return std::find(seen.begin(), seen.end(), refused) != seen.end();
  }));
  // Had the navigation gone ahead, the page would have been asked for and the document gone.
  EXPECT_FALSE(eventually(
      [&] {
        auto seen = desktop().read(requested);
        return std::find(seen.begin(), seen.end(), refused) != seen.end();
      },
      std::chrono::seconds(1)));
  EXPECT_EQ(evaluated("nav-view", "window.marker"), 42);

  // The refused window.open must give the script null and also leave the number of windows as it
  // was.
  const auto windows_before = shell.windows().size();
  EXPECT_EQ(evaluated("nav-view", "window.open('" + std::string(kSchemePage) + "') === null"),
            true);
  EXPECT_EQ(shell.windows().size(), windows_before);
  desktop().set_scheme(nullptr);
  // The view's filter writes to the local `asked`, so the window has to go before the test
  // returns.
  ASSERT_TRUE(shell.destroy_window("nav"));
}

TEST(GtkShell, AViewWithoutAFilterStillNeverLeavesItsOrigin) {
  std::vector<std::string> requested;
  desktop().set_scheme([&requested](const std::string&, platform::SchemeRequest request,
                                    platform::Responder respond) {
    {
      std::lock_guard lock(desktop().mutex);
      requested.push_back(request.url);
    }
    respond({200, {{"content-type", "text/html"}}, "<!doctype html><p>elsewhere</p>"});
  });
  platform::Shell& shell = *desktop().shell;
  // No navigation filter is set for this window, so what holds the view back below is the shell's
  // own rule.
  ASSERT_TRUE(shell.create_window(window_spec("own", kAssetPage)));
  ASSERT_TRUE(loaded("own", kAssetPage));
  ASSERT_TRUE(eval("own", "window.marker = 7"));

  // A page of another origin would get the command bridge, so the view does not go there.
  const std::string elsewhere = "kavlo-test://localhost/elsewhere";
  // Same host but another scheme, which makes it another origin than the embedded page's.
  ASSERT_TRUE(eval("own", "location.href = '" + elsewhere + "'; 1"));
  // With no filter there is no event to wait for, so the test watches for two full seconds. The
  // handler records each request it gets, so an empty list means the page was never asked for.
  EXPECT_FALSE(
      eventually([&] { return !desktop().read(requested).empty(); }, std::chrono::seconds(2)));
  // The marker shows that the old document is still there, and the next line that it still has its
  // bridge.
  EXPECT_EQ(evaluated("own", "window.marker"), 7);
  EXPECT_EQ(evaluated("own", "typeof __testBridge"), "function");
  desktop().set_scheme(nullptr);
  ASSERT_TRUE(shell.destroy_window("own"));
}

}  // namespace
}  // namespace kavlo::gtk_e2e
