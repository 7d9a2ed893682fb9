// What the kavlo-editor proxy costs: requests through the scheme handler (admission, a pool
// task, the registry lookup and the replay) against the same requests sent straight to the
// loopback server with a client of the same kind. Reports requests per second and the median
// and 99th-percentile latency of each.

#include <optional>

#include "bench_support.hpp"
#include "core/editor_url.hpp"
#include "editor_proxy/editor_proxy.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace kavlo {
namespace {

constexpr const char* kEditor = "editor-1";

using bench::die;

// The application with the scheme registered and one session served by `runtime`.
struct Proxy {
  explicit Proxy(const bench::SizedServer& runtime) {
    auto transport =
        support::HttpTransport::create(support::Proxy::kNone, "", on.app.sessions.closing());
    if (!transport) die(transport.error());
    on.app.runtime_transport = std::move(*transport);
    if (auto registered = editor_proxy::register_scheme(on.app); !registered) {
      die(registered.error());
    }
    auto child = support::spawn({{"/bin/cat"}, {}, support::Stdio::kPipe, support::Stdio::kNull});
    auto temp = support::TempDir::create("kavlo-bench-");
    if (!child || !temp) die("cannot start the stand-in runtime");
    auto sessions = on.app.sessions.hold();
    sessions->add(
        "launcher",
        core::LocalSession{kEditor, "/fonts/Sans.ufo", *support::parse_url(runtime.url() + "/"),
                           std::nullopt, std::move(*child), std::move(*temp)});
  }
  ~Proxy() { on.app.sessions.end_all(); }

  bench::HeadlessApp on;
};

bench::SizedServer& runtime() {
  static bench::SizedServer instance("/bytes");
  return instance;
}

Proxy& proxy() {
  static Proxy instance(runtime());
  return instance;
}

void bm_through_scheme(benchmark::State& state) {
  bench::measure_through(state, "req_per_s", proxy().on.shell, kEditor, core::kEditorScheme,
                         "kavlo-editor://localhost/bytes/" + std::to_string(state.range(0)),
                         {{"accept", "application/json"}});
}

void bm_direct(benchmark::State& state) {
  bench::measure_direct(state, "req_per_s", support::Proxy::kNone,
                        runtime().url() + "/bytes/" + std::to_string(state.range(0)),
                        {{"accept", "application/json"}});
}

BENCHMARK(bm_through_scheme)->Arg(1024)->Arg(1 << 20)->UseRealTime();
BENCHMARK(bm_direct)->Arg(1024)->Arg(1 << 20)->UseRealTime();

}  // namespace
}  // namespace kavlo

BENCHMARK_MAIN();
