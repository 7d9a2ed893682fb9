// The keyring store against a real Secret Service: gnome-keyring on a session bus of the test's
// own, so the user's keyring is never touched. Skipped where gnome-keyring is not installed.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cloud_login/secret_store.hpp"
#include "support/process.hpp"
#include "support/runtime_protocol.hpp"
#include "support/temp_dir.hpp"

namespace protocol = support::runtime_protocol;

namespace kavlo_local {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kKeyringDaemon = "/usr/bin/gnome-keyring-daemon";

class KeyringTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDbusDaemon) || !fs::exists(kKeyringDaemon)) {
      GTEST_SKIP() << "needs dbus-daemon and gnome-keyring-daemon";
    }
    fs::create_directories(m_dir.path() / "home");
    fs::create_directories(m_dir.path() / "run");
    fs::permissions(m_dir.path() / "run", fs::perms::owner_all);
    ::setenv("HOME", (m_dir.path() / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (m_dir.path() / "run").c_str(), 1);

    // A bus that starts no services on demand: the keyring daemon below is the only one, and
    // a store is found only once it has taken its name.
    const fs::path config = m_dir.path() / "bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type>"
                          << "<listen>unix:dir=" << m_dir.path().string() << "</listen>"
                          << "<auth>EXTERNAL</auth><policy context=\"default\">"
                          << "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    auto bus = support::spawn(
        {.argv = {kDbusDaemon, "--config-file=" + config.string(), "--nofork", "--print-address=1"},
         .in = support::Stdio::kNull,
         .out = support::Stdio::kPipe,
         .err = support::Stdio::kNull});
    ASSERT_TRUE(bus) << bus.error();
    m_bus.emplace(std::move(*bus));
    auto out = m_bus->take_stdout();
    std::string address;
    char c = 0;
    while (::read(out.get(), &c, 1) == 1 && c != '\n') address += c;
    ASSERT_FALSE(address.empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }

  // Unlocked with a password on standard input, the daemon makes the login keyring the default
  // one, so storing asks nobody anything. Without, it has no keyring at all.
  void start_keyring(bool unlocked) {
    std::vector<std::string> argv = {kKeyringDaemon, "--foreground", "--components=secrets"};
    if (unlocked) argv.push_back("--unlock");
    auto keyring = support::spawn({.argv = argv,
                                   .in = support::Stdio::kPipe,
                                   .out = support::Stdio::kNull,
                                   .err = support::Stdio::kNull});
    ASSERT_TRUE(keyring) << keyring.error();
    m_keyring.emplace(std::move(*keyring));
    if (unlocked) {
      ASSERT_TRUE(support::write_all(m_keyring->stdin_pipe(), "test-password"));
    }
    m_keyring->stdin_pipe().reset();
  }

  void TearDown() override {
    // libsecret keeps its connection for the process; the next test has a bus of its own.
    secret_service_disconnect();
    if (m_keyring) m_keyring->terminate(2s);
    if (m_bus) m_bus->terminate(2s);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  // The daemon takes its name on the bus a moment after it starts.
  std::unique_ptr<token_store::Store> connect() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto store = secret_store::connect(5s)) return store;
      ::poll(nullptr, 0, 50);
    }
    return nullptr;
  }

  support::TempDir m_dir = *support::TempDir::create("cloud-client-keyring-");
  std::optional<support::Child> m_bus;
  std::optional<support::Child> m_keyring;
};

TEST_F(KeyringTest, KeepsEachSitesTokenUntilItIsForgotten) {
  start_keyring(true);
  auto store = connect();
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->load("https://a.example").value());
  auto saved = store->save("https://a.example", "token-a");
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_TRUE(store->save("http://127.0.0.1:4000", "token-b"));
  ASSERT_TRUE(store->save("https://a.example", "token-a2"));
  EXPECT_EQ(store->load("https://a.example").value(), "token-a2");
  EXPECT_EQ(store->load("http://127.0.0.1:4000").value(), "token-b");
  ASSERT_TRUE(store->forget("https://a.example"));
  EXPECT_FALSE(store->load("https://a.example").value());
  EXPECT_EQ(store->load("http://127.0.0.1:4000").value(), "token-b");
  EXPECT_TRUE(store->forget("https://a.example"));
}

TEST_F(KeyringTest, AKeyringThatWouldAskTheUserIsNotUsed) {
  start_keyring(false);
  // Wait until the daemon serves the bus, asking the bus itself.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      std::getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_TRUE(bus);
  bool serving = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 30s;
       !serving && std::chrono::steady_clock::now() < deadline;) {
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) {
      g_variant_get(owned, "(b)", &serving);
      g_variant_unref(owned);
    }
    if (!serving) ::poll(nullptr, 0, 50);
  }
  g_object_unref(bus);
  ASSERT_TRUE(serving);
  // Storing would need a new default keyring and its password, which a token run must not ask
  // for. The runtime, in a process of its own, keeps to the session file: its kept token is
  // used, against a site that is not there.
  const fs::path runtime = m_dir.path() / "runtime";
  fs::create_directories(runtime / "_internal");
  fs::copy_file(KAVLO_LOCAL_PATH, runtime / "kavlo-local");
  std::ofstream(runtime / "_internal" / "desktop-site") << "http://127.0.0.1:9\n";
  fs::create_directories(m_dir.path() / "state" / "kavlo");
  std::ofstream(m_dir.path() / "state" / "kavlo" / "cloud-session.json")
      << R"({"sites": {"http://127.0.0.1:9": "kept"}})";
  auto run = support::spawn({.argv = {(runtime / "kavlo-local").string(), protocol::kCloudRefresh},
                             .env_set = {{"XDG_STATE_HOME", (m_dir.path() / "state").string()}},
                             .in = support::Stdio::kNull,
                             .out = support::Stdio::kNull,
                             .err = support::Stdio::kPipe});
  ASSERT_TRUE(run) << run.error();
  std::string err;
  char buffer[512];
  auto fd = run->take_stderr();
  for (ssize_t got; (got = ::read(fd.get(), buffer, sizeof buffer)) > 0;) err.append(buffer, got);
  EXPECT_EQ(run->wait().value(), 1) << err;
  EXPECT_EQ(err.rfind("Could not reach the cloud service: ", 0), 0u) << err;
}

}  // namespace
}  // namespace kavlo_local
