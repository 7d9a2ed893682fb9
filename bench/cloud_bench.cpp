// What the kavlo-cloud scheme costs: API calls of a cloud page through the scheme handler
// (admission, a pool task, the session slot and the transport's screening) against the same
// calls sent straight to the loopback cloud stand-in with a client of the same kind. Reports
// calls per second and the median and 99th-percentile latency of each.

#include <filesystem>
#include <fstream>

#include "bench_support.hpp"
#include "cloud/scheme.hpp"
#include "cloud/session.hpp"
#include "support/temp_dir.hpp"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kView = "cloud-bench";
const std::string kToken(64, 'b');

using bench::die;

// The application signed in to `cloud`, with the scheme registered and one cloud view.
struct Signed {
  explicit Signed(const bench::SizedServer& cloud) {
    const fs::path site = resources.path() / cloud::kSiteFile;
    fs::create_directories(site.parent_path());
    std::ofstream(site) << cloud.url() << "\n";
    const fs::path runtime = resources.path() / "token";
    std::ofstream(runtime) << "#!/bin/sh\necho " << kToken << "\n";
    fs::permissions(runtime, fs::perms::owner_all);
    ::setenv("KAVLO_LOCAL_RUNTIME", runtime.c_str(), 1);
    on.shell.set_resource_dir(resources.path().string());

    auto client = support::HttpClient::create(support::Proxy::kFromEnvironment);
    if (!client) die(client.error());
    on.app.cloud_client = std::move(*client);
    cloud::register_scheme(on.app);
    if (auto signed_in = cloud::sign_in(on.app); !signed_in) die(signed_in.error());
    platform::WindowSpec window = on.config.launcher_window;
    platform::ViewSpec view;
    view.label = kView;
    view.url = "kavlo-cloud://localhost/edit/bench";
    if (!on.shell.create_window(window) || !on.shell.add_view(window.label, view)) {
      die("cannot make the cloud view");
    }
  }

  support::TempDir resources = *support::TempDir::create("kavlo-bench-");
  bench::HeadlessApp on;
};

bench::SizedServer& cloud_service() {
  static bench::SizedServer instance("/fonts");
  return instance;
}

Signed& signed_app() {
  static Signed instance(cloud_service());
  return instance;
}

void bm_through_scheme(benchmark::State& state) {
  bench::measure_through(state, "calls_per_s", signed_app().on.shell, kView, cloud::kCloudScheme,
                         "kavlo-cloud://localhost/fonts/" + std::to_string(state.range(0)),
                         {{"content-type", "application/json"}});
}

void bm_direct(benchmark::State& state) {
  bench::measure_direct(state, "calls_per_s", support::Proxy::kFromEnvironment,
                        cloud_service().url() + "/fonts/" + std::to_string(state.range(0)),
                        {{"authorization", "Bearer kavlo_cloud_" + kToken},
                         {"accept", "application/json"},
                         {"content-type", "application/json"}});
}

BENCHMARK(bm_through_scheme)->Arg(1024)->Arg(1 << 20)->UseRealTime();
BENCHMARK(bm_direct)->Arg(1024)->Arg(1 << 20)->UseRealTime();

}  // namespace
}  // namespace kavlo

BENCHMARK_MAIN();
