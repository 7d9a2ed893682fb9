#pragma once

// The whole application on the headless desktop, with a resource directory whose site file
// names a loopback cloud service, an editor assets folder, and a token runtime in place of
// kavlo-local.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/startup.hpp"
#include "app_fixture.hpp"
#include "cloud/scheme.hpp"
#include "cloud/session.hpp"
#include "cloud/transport.hpp"
#include "cloud_service.hpp"
#include "token_runtime.hpp"

namespace kavlo::cloud_test {

namespace fs = std::filesystem;
using platform::Json;
using platform::SchemeRequest;
using platform::SchemeResponse;

inline const std::string kToken = hex_token('a');
inline const std::string kNewToken = hex_token('B');
inline constexpr const char* kIndexPage =
    "<!doctype html><meta name=\"desktop-cable-url\" content=\"\"><p>editor</p>";

class CloudTest : public AppTest {
 protected:
  void SetUp() override {
    // The loopback service is reached directly whatever proxy the machine names.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
    write_site(service.url());
    const fs::path assets = resources.path() / cloud::kAssetsFolder;
    fs::create_directories(assets / "js");
    write(assets / "index.html", kIndexPage);
    write(assets / "js" / "editor.js", "console.log('editor');");
    write(assets / "editor.css", "body{}");
    write(assets / "logo.png", "PNG");
    ::setenv("KAVLO_LOCAL_RUNTIME", runtime.path().c_str(), 1);
    runtime.prints("login", kToken + "\n");
    service.expect_token(kToken);
    app.cloud_session.use_clock_for_tests([this] {
      return core::CloudClock::time_point(std::chrono::seconds(clock_seconds.load()));
    });
    shell.set_config_home(home.path().string());
    shell.set_resource_dir(resources.path().string());
    start_app();
  }

  void TearDown() override {
    ::unsetenv("KAVLO_LOCAL_RUNTIME");
    AppTest::TearDown();
  }

  static void write(const fs::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
  }
  void write_site(const std::string& content) {
    const fs::path file = resources.path() / cloud::kSiteFile;
    fs::create_directories(file.parent_path());
    write(file, content);
  }

  void advance(int seconds) { clock_seconds += seconds; }

  void sign_in() { ASSERT_TRUE(cloud::sign_in(app)); }

  SchemeResponse call(SchemeRequest request) {
    return cloud::api(app, *app.cloud_client, std::move(request));
  }
  SchemeResponse get(const std::string& uri) { return call({"GET", uri, {}, {}}); }

  // A request of the page in the view, through the kavlo-cloud scheme.
  SchemeResponse page(const std::string& view, SchemeRequest request) {
    return shell.request(view, cloud::kCloudScheme, std::move(request));
  }

  // A cloud view showing the project, as opening it would add it.
  void add_cloud_view(const std::string& uid, const std::string& window = "launcher") {
    platform::ViewSpec view;
    view.label = "cloud-" + uid;
    view.url = "kavlo-cloud://localhost/edit/" + uid;
    ASSERT_TRUE(shell.add_view(window, view));
  }

  CloudService service;
  TokenRuntime runtime;
  support::TempDir resources = *support::TempDir::create("kavlo-resources-");
  support::TempDir home = *support::TempDir::create("kavlo-home-");
  std::atomic<long> clock_seconds{1000};
};

inline void expect_bare(const SchemeResponse& response, int status, const std::string& what = "") {
  EXPECT_EQ(response.status, status) << what;
  EXPECT_TRUE(response.headers.empty()) << what;
  EXPECT_TRUE(response.body.empty()) << what;
}

}  // namespace kavlo::cloud_test
