// What the kavlo-editor proxy costs: requests through the scheme handler (admission, a pool
// task, the registry lookup and the replay) against the same requests sent straight to the
// loopback server with a client of the same kind. Reports requests per second and the median
// and 99th-percentile latency of each.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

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

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

// A runtime stand-in that answers every GET with a body of the size named in the path.
class Runtime {
 public:
  Runtime() {
    m_server.Get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& out) {
      out.set_content(std::string(std::stoul(request.matches[1]), 'x'), "application/json");
    });
    // Without it the server's separate head and body writes meet delayed acknowledgements,
    // and every small answer waits some 40 ms.
    m_server.set_tcp_nodelay(true);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() does nothing until the loop runs, so the destructor must not come before it.
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Runtime() {
    m_server.stop();
    m_thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
};

// The application with the scheme registered and one session served by `runtime`.
struct Proxy {
  explicit Proxy(const Runtime& runtime) {
    if (auto registered = editor_proxy::register_scheme(app); !registered) {
      die(registered.error());
    }
    auto child = support::spawn({{"/bin/cat"}, {}, support::Stdio::pipe, support::Stdio::null});
    auto temp = support::TempDir::create("kavlo-bench-");
    if (!child || !temp) die("cannot start the stand-in runtime");
    auto sessions = app.sessions.hold();
    sessions->add("launcher",
                  core::LocalSession{kEditor, "/fonts/Sans.ufo", *support::parse_url(runtime.url()),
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

Runtime& runtime() {
  static Runtime instance;
  return instance;
}

Proxy& proxy() {
  static Proxy instance(runtime());
  return instance;
}

// Runs `one_request` per iteration and reports its rate and latency percentiles.
template <typename Request>
void measure(benchmark::State& state, Request one_request) {
  std::vector<double> micros;
  micros.reserve(1 << 16);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!one_request()) {
      state.SkipWithError("request failed");
      return;
    }
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(micros.begin(), micros.end());
  auto percentile = [&](double p) {
    return micros.empty() ? 0.0 : micros[static_cast<std::size_t>(p * (micros.size() - 1))];
  };
  state.counters["p50_us"] = percentile(0.50);
  state.counters["p99_us"] = percentile(0.99);
  state.counters["req_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ThroughScheme(benchmark::State& state) {
  Proxy& through = proxy();
  const std::string url = "kavlo-editor://localhost/bytes/" + std::to_string(state.range(0));
  measure(state, [&] {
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
  const std::string url = runtime().url() + "bytes/" + std::to_string(state.range(0));
  measure(state, [&] {
    auto response = (*client)->send({"GET", url, {{"accept", "application/json"}}, ""});
    return response && response->status == 200 &&
           response->body.size() == static_cast<std::size_t>(state.range(0));
  });
}

BENCHMARK(BM_ThroughScheme)->Arg(1024)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_Direct)->Arg(1024)->Arg(1 << 20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
