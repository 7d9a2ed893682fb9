#pragma once

// What the scheme benchmarks share: a loopback stand-in that answers with bodies of a size the
// path names, the application on the headless desktop, and timing loops that report rate and
// latency percentiles of calls through a scheme and of the same calls sent straight.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app.hpp"
#include "core/config.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/executor.hpp"
#include "support/http.hpp"

namespace kavlo::bench {

[[noreturn]] inline void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

// Answers every GET of "<prefix>/<n>" with n bytes of JSON-typed body.
class SizedServer {
 public:
  explicit SizedServer(const std::string& prefix) {
    m_server.Get(prefix + R"(/(\d+))", [](const httplib::Request& request, httplib::Response& out) {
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
  ~SizedServer() {
    m_server.stop();
    m_thread.join();
  }
  SizedServer(const SizedServer&) = delete;
  SizedServer& operator=(const SizedServer&) = delete;

  // Without a trailing slash.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
};

// Runs `one_call` per iteration and reports its rate (as `rate_name`) and latency percentiles.
template <typename Call>
void measure(benchmark::State& state, const char* rate_name, Call one_call) {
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
  state.counters[rate_name] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The application with its own task pool, which ends before the application it works for.
struct HeadlessApp {
  ~HeadlessApp() { pool.reset(); }

  platform::headless::HeadlessShell shell;
  core::Config config = *core::produce_config();
  std::optional<support::Executor> pool{std::in_place};
  core::App app{shell, config, *pool};
};

// GETs of `url` by the page in `view` through `scheme`, each answered by `size` bytes.
inline void measure_through(benchmark::State& state, const char* rate_name,
                            platform::headless::HeadlessShell& shell, const std::string& view,
                            const std::string& scheme, const std::string& url,
                            const support::Headers& headers) {
  const auto size = static_cast<std::size_t>(state.range(0));
  measure(state, rate_name, [&] {
    auto response = shell.request(view, scheme, {"GET", url, headers, ""});
    return response.status == 200 && response.body.size() == size;
  });
}

// The same GETs sent straight to the server with a client of the scheme's kind.
inline void measure_direct(benchmark::State& state, const char* rate_name, support::Proxy proxy,
                           const std::string& url, const support::Headers& headers) {
  auto client = support::HttpClient::create(proxy);
  if (!client) {
    state.SkipWithError(client.error().c_str());
    return;
  }
  const auto size = static_cast<std::size_t>(state.range(0));
  measure(state, rate_name, [&] {
    auto response = (*client)->send({"GET", url, headers, ""});
    return response && response->status == 200 && response->body.size() == size;
  });
}

}  // namespace kavlo::bench
