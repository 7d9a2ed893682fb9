// What the kavlo-cloud scheme costs: API calls of a cloud page through the scheme handler
// (admission, a pool task, the session slot and the transport's screening) against the same
// calls sent straight to the loopback cloud stand-in with a client of the same kind. Reports
// calls per second and the median and 99th-percentile latency of each.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "cloud/scheme.hpp"
#include "cloud/session.hpp"
#include "core/app.hpp"
#include "core/config.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/executor.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kView = "cloud-bench";
const std::string kToken(64, 'b');

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

// A cloud stand-in that answers every call under /fonts/ with a JSON body of the size named
// in the path.
class Cloud {
 public:
  Cloud() {
    m_server.Get(R"(/fonts/(\d+))", [](const httplib::Request& request, httplib::Response& out) {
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
  ~Cloud() {
    m_server.stop();
    m_thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
};

// The application signed in to `cloud`, with the scheme registered and one cloud view.
struct Signed {
  explicit Signed(const Cloud& cloud) {
    const fs::path site = resources.path() / cloud::kSiteFile;
    fs::create_directories(site.parent_path());
    std::ofstream(site) << cloud.url() << "\n";
    const fs::path runtime = resources.path() / "token";
    std::ofstream(runtime) << "#!/bin/sh\necho " << kToken << "\n";
    fs::permissions(runtime, fs::perms::owner_all);
    ::setenv("KAVLO_LOCAL_RUNTIME", runtime.c_str(), 1);
    shell.set_resource_dir(resources.path().string());

    auto client = support::HttpClient::create(support::Proxy::from_environment);
    if (!client) die(client.error());
    app.cloud_client = std::move(*client);
    cloud::register_scheme(app);
    if (auto signed_in = cloud::sign_in(app); !signed_in) die(signed_in.error());
    platform::WindowSpec window = config.launcher_window;
    platform::ViewSpec view;
    view.label = kView;
    view.url = "kavlo-cloud://localhost/edit/bench";
    if (!shell.create_window(window) || !shell.add_view(window.label, view)) {
      die("cannot make the cloud view");
    }
  }
  ~Signed() { pool.reset(); }

  support::TempDir resources = *support::TempDir::create("kavlo-bench-");
  platform::headless::HeadlessShell shell;
  core::Config config = *core::produce_config();
  std::optional<support::Executor> pool{std::in_place};
  core::App app{shell, config, *pool};
};

Cloud& cloud_service() {
  static Cloud instance;
  return instance;
}

Signed& signed_app() {
  static Signed instance(cloud_service());
  return instance;
}

// Runs `one_call` per iteration and reports its rate and latency percentiles.
template <typename Call>
void measure(benchmark::State& state, Call one_call) {
  std::vector<double> micros;
  micros.reserve(1 << 16);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!one_call()) {
      state.SkipWithError("call failed");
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
  state.counters["calls_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ThroughScheme(benchmark::State& state) {
  Signed& app = signed_app();
  const std::string url = "kavlo-cloud://localhost/fonts/" + std::to_string(state.range(0));
  measure(state, [&] {
    auto response = app.shell.request(kView, cloud::kCloudScheme,
                                      {"GET", url, {{"content-type", "application/json"}}, ""});
    return response.status == 200 &&
           response.body.size() == static_cast<std::size_t>(state.range(0));
  });
}

void BM_Direct(benchmark::State& state) {
  auto client = support::HttpClient::create(support::Proxy::from_environment);
  if (!client) {
    state.SkipWithError(client.error().c_str());
    return;
  }
  const std::string url = cloud_service().url() + "/fonts/" + std::to_string(state.range(0));
  measure(state, [&] {
    auto response = (*client)->send({"GET",
                                     url,
                                     {{"authorization", "Bearer kavlo_cloud_" + kToken},
                                      {"accept", "application/json"},
                                      {"content-type", "application/json"}},
                                     ""});
    return response && response->status == 200 &&
           response->body.size() == static_cast<std::size_t>(state.range(0));
  });
}

BENCHMARK(BM_ThroughScheme)->Arg(1024)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_Direct)->Arg(1024)->Arg(1 << 20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
