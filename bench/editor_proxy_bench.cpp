// What the kavlo-editor proxy costs: requests through the scheme handler (admission, a pool
// task, the registry lookup and the replay) against the same requests sent straight to the
// loopback server with a client of the same kind. Reports requests per second and the median
// and 99th-percentile latency of each.

#include <optional>

#include "bench_support.hpp"
#include "core/app.hpp"
#include "core/config.hpp"
#include "core/editor_url.hpp"
#include "editor_proxy/editor_proxy.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/executor.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr const char* kEditor = "editor-1";

using bench::die;

// The application with the scheme registered and one session served by `runtime`.
struct Proxy {
  explicit Proxy(const bench::SizedServer& runtime) {
    if (auto registered = editor_proxy::register_scheme(app); !registered) {
      die(registered.error());
    }
    auto child = support::spawn({{"/bin/cat"}, {}, support::Stdio::pipe, support::Stdio::null});
    auto temp = support::TempDir::create("kavlo-bench-");
    if (!child || !temp) die("cannot start the stand-in runtime");
    auto sessions = app.sessions.hold();
    sessions->add("launcher",
                  core::LocalSession{kEditor, "/fonts/Sans.ufo", *support::parse_url(runtime.url() + "/"),
                                     std::nullopt, std::move(*child), std::move(*temp)});
  }
  ~Proxy() {
    app.sessions.end_all();
    pool.reset();
  }

  platform::headless::HeadlessShell shell;
  core::Config config = *core::produce_config();
  std::optional<support::Executor> pool{std::in_place};
  core::App app{shell, config, *pool};
};

bench::SizedServer& runtime() {
  static bench::SizedServer instance("/bytes");
  return instance;
}

Proxy& proxy() {
  static Proxy instance(runtime());
  return instance;
}

void BM_ThroughScheme(benchmark::State& state) {
  Proxy& through = proxy();
  const std::string url = "kavlo-editor://localhost/bytes/" + std::to_string(state.range(0));
  bench::measure(state, "req_per_s", [&] {
    auto response = through.shell.request(kEditor, core::kEditorScheme,
                                          {"GET", url, {{"accept", "application/json"}}, ""});
    return response.status == 200 &&
           response.body.size() == static_cast<std::size_t>(state.range(0));
  });
}

void BM_Direct(benchmark::State& state) {
  auto client = support::HttpClient::create(support::Proxy::none);
  if (!client) {
    state.SkipWithError(client.error().c_str());
    return;
  }
  const std::string url = runtime().url() + "/bytes/" + std::to_string(state.range(0));
  bench::measure(state, "req_per_s", [&] {
    auto response = (*client)->send({"GET", url, {{"accept", "application/json"}}, ""});
    return response && response->status == 200 &&
           response->body.size() == static_cast<std::size_t>(state.range(0));
  });
}

BENCHMARK(BM_ThroughScheme)->Arg(1024)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_Direct)->Arg(1024)->Arg(1 << 20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
