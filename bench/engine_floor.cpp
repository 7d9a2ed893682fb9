// The engine floor: one GTK window with one WebKitGTK view and a custom scheme answered at once
// from files in memory, and nothing else. What kavlo costs is measured against what this costs.
// It is a measuring instrument, so it talks to WebKitGTK directly, as no kavlo module may.
//
//   engine_floor PAGE_DIR [FETCHES [echo]]
//
// Loads floor://localhost/index.html from PAGE_DIR and prints, one line each, on standard output:
//   load <loadEventEnd, ms since the epoch>
//   fetch <ms of each of FETCHES sequential fetches of floor://localhost/editor.css, JSON list>
//   idle
// then stays idle until standard input ends. Given "echo", each line "echo" on standard input has
// the page POST 100 MiB to floor://localhost/echo, which is answered at once with a JSON text about
// as long as kavlo's runtime answers it, and each line "upload" the same to
// floor://localhost/upload, answered with the size alone, while a 5 ms timer watches the main
// thread; then it prints
//   echo <the size the answer names>
//   stall <the longest the timer waited beyond its 5 ms, in ms>
//   idle

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

struct Floor {
  std::map<std::string, GBytes*> files;  // by path, read before the window exists
  WebKitWebView* view = nullptr;
  int fetches = 0;
  GBytes* echo_answer = nullptr;  // made before the window, and only when asked for
  GBytes* upload_answer = nullptr;
  gint64 last_tick = 0;
  gint64 worst_tick_gap = 0;
  guint ticker = 0;
};

constexpr std::size_t kEchoSize = 100u << 20;
constexpr gint64 kTickUs = 5000;

// What kavlo's runtime answers to an echo of kEchoSize bytes "A": their Base64 and their size.
GBytes* echo_answer() {
  std::string base64((kEchoSize + 2) / 3 * 4, 'Q');
  std::string text = "{\"base64\":\"" + base64 + "\",\"size\":" + std::to_string(kEchoSize) + "}";
  return g_bytes_new(text.data(), text.size());
}

const char* content_type(const std::string& path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  return "application/octet-stream";
}

void answer(WebKitURISchemeRequest* request, gpointer data) {
  auto* floor = static_cast<Floor*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/echo" || path == "/upload") {
    GBytes* answer = path == "/echo" ? floor->echo_answer : floor->upload_answer;
    GInputStream* stream = g_memory_input_stream_new_from_bytes(answer);
    webkit_uri_scheme_request_finish(request, stream, g_bytes_get_size(answer), "application/json");
    g_object_unref(stream);
    return;
  }
  auto found = floor->files.find(webkit_uri_scheme_request_get_path(request));
  if (found == floor->files.end()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(found->second);
  webkit_uri_scheme_request_finish(request, stream, g_bytes_get_size(found->second),
                                   content_type(found->first));
  g_object_unref(stream);
}

void print_result(GObject* view, GAsyncResult* result, gpointer prefix) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  char* text = value ? jsc_value_to_string(value) : g_strdup_printf("error: %s", error->message);
  if (error) g_error_free(error);
  std::printf("%s %s\n", static_cast<const char*>(prefix), text);
  std::fflush(stdout);
  g_free(text);
  if (value) g_object_unref(value);
}

// Runs a function body; a promise it returns is awaited.
void run(Floor& floor, const std::string& body, const char* prefix, GAsyncReadyCallback done) {
  webkit_web_view_call_async_javascript_function(floor.view, body.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, done, const_cast<char*>(prefix));
}

void fetches_done(GObject* view, GAsyncResult* result, gpointer prefix) {
  print_result(view, result, prefix);
  std::printf("idle\n");
  std::fflush(stdout);
}

void load_done(GObject* view, GAsyncResult* result, gpointer prefix) {
  print_result(view, result, prefix);
  auto* floor = static_cast<Floor*>(g_object_get_data(view, "floor"));
  run(*floor,
      "const times = [];"
      " for (let i = 0; i < " +
          std::to_string(floor->fetches) +
          "; ++i) {"
          "   const start = performance.now();"
          "   await (await fetch('/editor.css')).arrayBuffer();"
          "   times.push(performance.now() - start); }"
          " return JSON.stringify(times);",
      "fetch", fetches_done);
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // The load event has run when loading finishes; its end is what kavlo's figure reads too.
  run(*static_cast<Floor*>(data),
      "return new Promise(r => { const read = () => performance.timing.loadEventEnd ?"
      " r(performance.timing.loadEventEnd) : setTimeout(read, 1); read(); });",
      "load", load_done);
}

gboolean tick(gpointer data) {
  auto* floor = static_cast<Floor*>(data);
  gint64 now = g_get_monotonic_time();
  if (floor->last_tick)
    floor->worst_tick_gap = std::max(floor->worst_tick_gap, now - floor->last_tick);
  floor->last_tick = now;
  return G_SOURCE_CONTINUE;
}

void echo_done(GObject* view, GAsyncResult* result, gpointer prefix) {
  auto* floor = static_cast<Floor*>(g_object_get_data(view, "floor"));
  g_source_remove(floor->ticker);
  print_result(view, result, prefix);
  std::printf("stall %.1f\nidle\n", static_cast<double>(floor->worst_tick_gap - kTickUs) / 1000);
  std::fflush(stdout);
}

gboolean input_line(GIOChannel* input, GIOCondition, gpointer data) {
  auto* floor = static_cast<Floor*>(data);
  char* line = nullptr;
  if (g_io_channel_read_line(input, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  const std::string command = line;
  if (floor->echo_answer && (command == "echo\n" || command == "upload\n")) {
    floor->last_tick = 0;
    floor->worst_tick_gap = 0;
    floor->ticker = g_timeout_add(kTickUs / 1000, tick, floor);
    run(*floor,
        "const body = new Uint8Array(" + std::to_string(kEchoSize) +
            ").fill(65);"
            " const answer = await fetch('/" +
            command.substr(0, command.size() - 1) +
            "', {method: 'POST', body});"
            " return (await answer.json()).size;",
        "echo", echo_done);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

GBytes* read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  return g_bytes_new(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: engine_floor PAGE_DIR [FETCHES [echo]]\n");
    return 2;
  }
  Floor floor;
  floor.fetches = argc >= 3 ? std::atoi(argv[2]) : 0;
  if (argc == 4 && std::string(argv[3]) == "echo") {
    // Both answers exist before the loop runs: making them would stall it by itself.
    floor.echo_answer = echo_answer();
    const std::string size = "{\"size\":" + std::to_string(kEchoSize) + "}";
    floor.upload_answer = g_bytes_new(size.data(), size.size());
  }
  for (const char* name : {"index.html", "launcher.js", "editor.css"}) {
    if (GBytes* bytes = read_file(std::string(argv[1]) + "/" + name)) {
      floor.files["/" + std::string(name)] = bytes;
    }
  }
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor", answer, &floor, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "floor");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  // Maximized, as kavlo's first window is on a first run: both draw the same area, and the
  // memory for drawing grows with it.
  gtk_window_maximize(GTK_WINDOW(window));
  floor.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_object_set_data(G_OBJECT(floor.view), "floor", &floor);
  g_signal_connect(floor.view, "load-changed", G_CALLBACK(load_changed), &floor);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(floor.view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(floor.view, "floor://localhost/index.html");

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), input_line, &floor);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
