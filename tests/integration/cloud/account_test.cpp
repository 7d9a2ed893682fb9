// Which cloud account is signed in, and signing out, as the launcher asks for them: the real
// kavlo-local against the real development service. The runtime starts out keeping a sign-in
// that the test made with the service, so no browser is needed.

#include <filesystem>
#include <fstream>
#include <string>

#include "app_fixture.hpp"
#include "cloud_dev_service.hpp"
#include "scoped_env.hpp"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using platform::Json;
using support::testing::ScopedEnv;

class AccountTest : public AppTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.start(data.path()));
    auto password = service.initial_password();
    ASSERT_TRUE(password) << service.error_output();
    m_password = *password;
    const fs::path runtime = resources.path() / "local-runtime" / "kavlo-local";
    fs::create_directories(runtime / "_internal");
    // Copied, not linked: the runtime finds its site beside its own resolved path.
    fs::copy_file(KAVLO_LOCAL_PATH, runtime / "kavlo-local");
    std::ofstream(runtime / "_internal" / "desktop-site") << service.address() << "\n";
    shell.set_config_home(home.path().string());
    shell.set_resource_dir(resources.path().string());
    start_app();
  }

  fs::path session_file() const { return state.path() / "kavlo" / "cloud-session.json"; }

  // Leaves the runtime a sign-in of `user`, as a sign-in in the browser would have.
  void keep_sign_in_of(const std::string& user, const std::string& password) {
    auto tokens = service.sign_in(user, password);
    ASSERT_TRUE(tokens) << tokens.error();
    const std::string site = service.address().substr(0, service.address().size() - 1);
    fs::create_directories(session_file().parent_path());
    std::ofstream(session_file()) << Json{{"sites", {{site, tokens->refresh_token}}}}.dump();
    fs::permissions(session_file(), fs::perms::owner_read | fs::perms::owner_write);
  }

  support::Result<Json> invoke(const std::string& command) {
    return shell.invoke("launcher", command, Json::object());
  }

  std::string current_token() {
    auto slot = app.cloud_session.lock();
    return *slot ? (*slot)->token : std::string();
  }

  support::TempDir data = *support::TempDir::create("kavlo-account-data-");
  support::TempDir resources = *support::TempDir::create("kavlo-account-resources-");
  support::TempDir home = *support::TempDir::create("kavlo-account-home-");
  support::TempDir state = *support::TempDir::create("kavlo-account-state-");
  // The loopback service is reached directly whatever proxy the machine names; the runtime
  // keeps its sign-in in its file, since no Secret Service listens on this bus.
  ScopedEnv no_http_proxy{"http_proxy", nullptr};
  ScopedEnv no_all_proxy{"ALL_PROXY", nullptr};
  ScopedEnv no_all_proxy_lower{"all_proxy", nullptr};
  ScopedEnv no_override{"KAVLO_LOCAL_RUNTIME", nullptr};
  ScopedEnv state_home{"XDG_STATE_HOME", state.path().c_str()};
  std::string no_bus_address = "unix:path=" + (state.path() / "no-bus").string();
  ScopedEnv no_bus{"DBUS_SESSION_BUS_ADDRESS", no_bus_address.c_str()};
  support::testing::CloudDevService service;
  std::string m_password;
};

TEST_F(AccountTest, NamesTheSignedInAccountAndSignsOutHereAndAtTheService) {
  keep_sign_in_of("designer", m_password);
  // Nobody is signed in until the list is asked for, and asking who is does not sign in.
  auto before = invoke("cloud_account");
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(*before, Json(nullptr));

  auto projects = invoke("cloud_projects");
  ASSERT_TRUE(projects) << projects.error();
  EXPECT_EQ(projects->size(), 3u);
  auto account = invoke("cloud_account");
  ASSERT_TRUE(account) << account.error();
  EXPECT_EQ(*account, Json("designer"));
  const std::string token = current_token();
  ASSERT_EQ(token.size(), 64u);

  auto signed_out = invoke("cloud_sign_out");
  ASSERT_TRUE(signed_out) << signed_out.error();
  EXPECT_EQ(*signed_out, Json(nullptr));
  EXPECT_FALSE(app.cloud_session.lock()->has_value());
  EXPECT_FALSE(fs::exists(session_file()));
  EXPECT_EQ(service.call("GET", "/desktop/client/fonts", token)->status, 401);
  auto after = invoke("cloud_account");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(*after, Json(nullptr));

  // Whoever signs in next is the one named.
  ASSERT_TRUE(
      support::testing::CloudDevService::add_user(data.path(), "colleague", "colleague-pass"));
  keep_sign_in_of("colleague", "colleague-pass");
  ASSERT_TRUE(invoke("cloud_projects"));
  EXPECT_EQ(invoke("cloud_account").value(), Json("colleague"));
}

TEST_F(AccountTest, OnlyLaunchersAskOrSignOut) {
  ASSERT_TRUE(shell.add_view("launcher", project_view("editor-1")));
  for (const char* command : {"cloud_account", "cloud_sign_out"}) {
    auto refused = shell.invoke("editor-1", command, Json::object());
    ASSERT_FALSE(refused) << command;
    EXPECT_EQ(refused.error(), "Launcher required") << command;
  }
}

}  // namespace
}  // namespace kavlo
