// The program as a developer runs it: the first start's user and samples, --add-user, the site
// file, stopping, and refused command lines.

#include <fstream>
#include <sstream>

#include "cloud_dev_fixture.hpp"
#include "support/process.hpp"

namespace cloud_dev {
namespace {

using support::testing::CloudDevService;

// How long a start that writes no password is watched for one.
constexpr std::chrono::seconds kNoPasswordWait{2};

// Runs the program as a separate process and checks what shows from outside: exit status, output,
// files and HTTP replies. Each test has its own temporary folder, and those that need a running
// service start their own, because first starts, restarts and added users change the store.
// Starting again on the same folder shows what is kept. read_file gives an empty string for a file
// it cannot open.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(CloudDevCommandLineTest, TheFirstStartMakesTheDesignerAndSaysThePasswordOnce) {
  auto data = make_data();
  auto folder = data.path() / "state" / "cloud-dev";
  CloudDevService service;
  ASSERT_TRUE(service.start(folder));
  EXPECT_EQ(service.address().rfind("http://127.0.0.1:", 0), 0u) << service.address();
  EXPECT_EQ(service.address().back(), '/');
  auto password = service.initial_password();
  ASSERT_TRUE(password) << service.error_output();
  auto tokens = service.sign_in("designer", *password);
  ASSERT_TRUE(tokens) << tokens.error();
  auto list = service.call("GET", "/desktop/client/fonts", tokens->access_token);
  ASSERT_TRUE(list);
  EXPECT_EQ(json_of(*list)["projects"].size(), 3u);
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // The password is in no file of the store.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(read_file(entry.path()).find(*password), std::string::npos) << entry.path();
  }
  EXPECT_EQ(service.stop(), 0);

  ASSERT_TRUE(service.start(folder));
  EXPECT_FALSE(service.initial_password(kNoPasswordWait)) << service.error_output();
  auto again = service.sign_in("designer", *password);
  ASSERT_TRUE(again) << again.error();
  list = service.call("GET", "/desktop/client/fonts", again->access_token);
  EXPECT_EQ(json_of(*list)["projects"].size(), 3u);
}

TEST(CloudDevCommandLineTest, AddUserSetsAPasswordFromStandardInput) {
  auto data = make_data();
  ASSERT_TRUE(CloudDevService::add_user(data.path(), "designer", "first"));
  ASSERT_TRUE(CloudDevService::add_user(data.path(), "type.setter", "their own"));
  CloudDevService service;
  ASSERT_TRUE(service.start(data.path()));
  // A designer added before the first start keeps that password.
  EXPECT_FALSE(service.initial_password(kNoPasswordWait));
  EXPECT_TRUE(service.sign_in("designer", "first"));
  auto newcomer = service.sign_in("type.setter", "their own");
  ASSERT_TRUE(newcomer) << newcomer.error();
  auto list = service.call("GET", "/desktop/client/fonts", newcomer->access_token);
  ASSERT_TRUE(list);
  EXPECT_EQ(json_of(*list)["projects"], nlohmann::json::array());

  ASSERT_TRUE(CloudDevService::add_user(data.path(), "designer", "second"));
  auto old_password = service.sign_in("designer", "first");
  ASSERT_FALSE(old_password);
  EXPECT_EQ(old_password.error(), "Wrong user name or password.");
  EXPECT_TRUE(service.sign_in("designer", "second"));

  EXPECT_FALSE(CloudDevService::add_user(data.path(), "no spaces", "x"));
  EXPECT_FALSE(CloudDevService::add_user(data.path(), "empty", ""));
}

TEST(CloudDevCommandLineTest, TheSiteFileHoldsTheAddress) {
  auto data = make_data();
  auto site = data.path() / "runtime" / "_internal" / "desktop-site";
  CloudDevService service;
  // The folders above the site file do not exist when the path is passed.
  ASSERT_TRUE(service.start(data.path() / "store", {"--site-file", site.string()}));
  EXPECT_EQ(read_file(site), service.address() + "\n");
  EXPECT_EQ(service.stop(), 0);
}

TEST(CloudDevCommandLineTest, BadCommandLinesAreRefused) {
  auto data = make_data();
  std::string folder = data.path().string();
  // In turn: nothing at all, no data folder, no port, a port above 65535, a certificate without
  // its key, a lifetime of zero, one that is no number, an unknown option, and an option without
  // its value.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--listen", "127.0.0.1:0"},
      {"--data", folder, "--listen", "127.0.0.1"},
      {"--data", folder, "--listen", "127.0.0.1:70000"},
      {"--data", folder, "--cert", "cert.pem"},
      {"--data", folder, "--token-lifetime", "0"},
      {"--data", folder, "--token-lifetime", "soon"},
      {"--data", folder, "--verbose"},
      {"--data"},
  };
  for (const auto& arguments : cases) {
    std::vector<std::string> argv = {CloudDevService::kProgram};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto run = support::run_captured(argv);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->status, 2) << testing::PrintToString(arguments);
    // The usage text goes to standard error only, so standard output stays empty.
    EXPECT_EQ(run->out, "");
    EXPECT_NE(run->err.find("usage: kavlo-cloud-dev"), std::string::npos);
  }
  // This command line is well formed, but the address is from a range reserved for documentation,
  // which a machine normally does not have. Failing to listen gives status 1, unlike the 2 of a
  // bad command line.
  auto busy = support::run_captured(
      {CloudDevService::kProgram, "--data", folder, "--listen", "203.0.113.1:1"});
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 1);
  EXPECT_NE(busy->err.find("Cannot listen on 203.0.113.1:1"), std::string::npos) << busy->err;
}

}  // namespace
}  // namespace cloud_dev
