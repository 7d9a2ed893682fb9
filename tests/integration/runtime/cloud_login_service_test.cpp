// kavlo-local's token runs against the real development cloud service: a sign-in in the
// scripted browser, later ones with the kept refresh token, refreshes, a revoked session, and
// what the browser may do instead of signing in.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>
#include <set>

#include "cloud_dev_service.hpp"
#include "cloud_login_fixture.hpp"
#include "raw_http_server.hpp"

namespace kavlo_local {
namespace {

bool is_token_line(const std::string& out) {
  return out.size() == 65 && out.back() == '\n' && out.find_first_not_of("0123456789abcdef") == 64;
}

class CloudLoginServiceTest : public CloudLoginTest {
 protected:
  void SetUp() override {
    auto started = m_service.start(m_data.path());
    ASSERT_TRUE(started) << started.error();
    auto password = m_service.initial_password();
    ASSERT_TRUE(password) << m_service.error_output();
    m_password = *password;
    set_site(m_service.address());
    // The site as sessions are filed: its origin, without the trailing slash.
    m_site = m_service.address().substr(0, m_service.address().size() - 1);
  }

  Environment browser(const std::string& action) const {
    return {{"KAVLO_TEST_BROWSER_ACTION", action},
            {"KAVLO_TEST_BROWSER_USER", "designer"},
            {"KAVLO_TEST_BROWSER_PASSWORD", m_password}};
  }

  // The refresh token the session file keeps for the service, or "".
  std::string kept_refresh_token() const {
    if (!std::filesystem::exists(session_file())) return "";
    auto json = nlohmann::json::parse(read_text(session_file()), nullptr, false);
    if (!json.is_object() || !json.contains("sites") || !json["sites"].is_object()) return "";
    return json["sites"].value(m_site, "");
  }

  // True when the service takes the printed token for a call of the shell's.
  bool accepted(const std::string& out) {
    auto answer = m_service.call("GET", "/desktop/client/fonts", out.substr(0, 64));
    return answer && answer->status == 200;
  }

  std::string signed_in() {
    const auto run = run_runtime({protocol::kCloudLogin}, browser("sign_in"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(is_token_line(run.out)) << run.out;
    return run.out;
  }

  support::TempDir m_data = *support::TempDir::create("cloud-client-service-");
  support::testing::CloudDevService m_service;
  std::string m_password;
  std::string m_site;
};

TEST_F(CloudLoginServiceTest, SignsInInTheBrowserOnceThenWithTheKeptSession) {
  const auto first = run_runtime({protocol::kCloudLogin}, browser("sign_in"));
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_TRUE(is_token_line(first.out)) << first.out;
  EXPECT_TRUE(accepted(first.out));
  // The browser went through the site's page and came back to a page saying it worked.
  const auto log = browser_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].rfind("open " + m_site + "/oauth/authorize?", 0), 0u) << log[0];
  EXPECT_EQ(log[1].rfind("authorize 200 ", 0), 0u) << log[1];
  EXPECT_EQ(log[2], "callback 200 Signed in");
  // No keyring here: the file keeps the session, private, and the user is told where once.
  EXPECT_EQ(first.err, "No Secret Service is available: the cloud sign-in is kept in " +
                           session_file().string() + ".\n");
  struct stat info {};
  ASSERT_EQ(::stat(session_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  const std::string first_refresh = kept_refresh_token();
  ASSERT_FALSE(first_refresh.empty());
  EXPECT_EQ(first.err.find(first_refresh), std::string::npos);

  // The next sign-in needs no browser: one would fail the run.
  const auto second = run_runtime({protocol::kCloudLogin}, browser("fail"));
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "");
  EXPECT_TRUE(is_token_line(second.out));
  EXPECT_NE(second.out, first.out);
  EXPECT_TRUE(accepted(second.out));
  EXPECT_EQ(browser_log().size(), 3u);

  // A refresh gives a fresh token too, and the kept refresh token turns over each time: the
  // one used before is refused from then on.
  const std::string second_refresh = kept_refresh_token();
  EXPECT_NE(second_refresh, first_refresh);
  const auto refreshed = run_runtime({protocol::kCloudRefresh});
  ASSERT_EQ(refreshed.status, 0) << refreshed.err;
  EXPECT_TRUE(is_token_line(refreshed.out));
  EXPECT_TRUE(accepted(refreshed.out));
  EXPECT_NE(kept_refresh_token(), second_refresh);
  EXPECT_FALSE(m_service.refresh(second_refresh));
}

TEST_F(CloudLoginServiceTest, ARevokedSessionRefreshesToNothingAndIsForgotten) {
  signed_in();
  auto revoked = m_service.post_form("/oauth/revoke", {{"token", kept_refresh_token()}});
  ASSERT_TRUE(revoked && revoked->status == 200);

  const auto run = run_runtime({protocol::kCloudRefresh});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(std::filesystem::exists(session_file()));
  EXPECT_EQ(run_runtime({protocol::kCloudRefresh}).out, "");

  // Signing in again takes the browser.
  const auto again = run_runtime({protocol::kCloudLogin}, browser("sign_in"));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(accepted(again.out));
  EXPECT_EQ(browser_log().size(), 6u);
}

TEST_F(CloudLoginServiceTest, ASignInRevokedMeanwhileFallsBackToTheBrowser) {
  signed_in();
  auto revoked = m_service.post_form("/oauth/revoke", {{"token", kept_refresh_token()}});
  ASSERT_TRUE(revoked && revoked->status == 200);
  const auto run = run_runtime({protocol::kCloudLogin}, browser("sign_in"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(accepted(run.out));
  EXPECT_EQ(browser_log().size(), 6u);
  EXPECT_FALSE(kept_refresh_token().empty());
}

TEST_F(CloudLoginServiceTest, WhatTheBrowserDoesInsteadOfSigningIn) {
  // The user cancels on the site's page.
  const auto cancelled = run_runtime({protocol::kCloudLogin}, browser("cancel"));
  EXPECT_EQ(cancelled.status, 1);
  EXPECT_EQ(cancelled.out, "");
  EXPECT_EQ(cancelled.err, "Sign-in was cancelled in the browser.\n");
  EXPECT_EQ(browser_log().back(), "callback 200 Not signed in");
  EXPECT_FALSE(std::filesystem::exists(session_file()));

  // A mistyped password first: the site asks again, the sign-in goes on.
  const auto retyped = run_runtime({protocol::kCloudLogin}, browser("wrong_password_then_sign_in"));
  EXPECT_EQ(retyped.status, 0) << retyped.err;
  EXPECT_TRUE(accepted(retyped.out));
  const auto log = browser_log();
  EXPECT_NE(std::find(log.begin(), log.end(), "wrong password 200 told"), log.end());
}

TEST_F(CloudLoginServiceTest, ARedirectOfAnotherSignInIsTurnedAwayAndTheRightOneTaken) {
  const auto run = run_runtime({protocol::kCloudLogin}, browser("wrong_state"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(accepted(run.out));
  const auto log = browser_log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2], "forged 400");
  EXPECT_EQ(log[3], "callback 200 Signed in");
}

// The service turns a refresh token over at each use; runs at once must take turns, or all but
// one would find their token refused and sign the user out.
TEST_F(CloudLoginServiceTest, RefreshesAtOnceTakeTurns) {
  signed_in();
  std::vector<std::future<TokenRun>> runs;
  for (int i = 0; i < 4; ++i) {
    runs.push_back(
        std::async(std::launch::async, [this] { return run_runtime({protocol::kCloudRefresh}); }));
  }
  std::set<std::string> tokens;
  for (auto& each : runs) {
    const TokenRun run = each.get();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(is_token_line(run.out)) << run.out;
    tokens.insert(run.out);
  }
  EXPECT_EQ(tokens.size(), 4u);
  EXPECT_FALSE(kept_refresh_token().empty());
}

TEST_F(CloudLoginServiceTest, LogoutEndsTheSignInHereAndAtTheService) {
  const std::string access = signed_in();
  const std::string refresh = kept_refresh_token();
  const auto run = run_runtime({protocol::kCloudLogout});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(kept_refresh_token(), "");
  // The whole grant ended: its access token too, not only the refresh token kept here.
  EXPECT_FALSE(accepted(access));
  EXPECT_FALSE(m_service.refresh(refresh));
  // Nobody is signed in now: a refresh prints nothing, and signing out again has nothing to do.
  EXPECT_EQ(run_runtime({protocol::kCloudRefresh}).out, "");
  const auto again = run_runtime({protocol::kCloudLogout});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
}

// A proxy would see the codes and refresh tokens of a site that never leaves this machine.
TEST_F(CloudLoginServiceTest, TheTokenRequestToALoopbackSiteBypassesTheProxies) {
  signed_in();
  support::testing::RawHttpServer proxy([](const support::testing::RawRequest&) {
    return support::testing::RawReply{support::testing::raw_response(502, {}, "proxied")};
  });
  const std::string address = proxy.url("/");
  Environment environment;
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    environment.emplace_back(name, address);
  }
  environment.emplace_back("no_proxy", "");
  environment.emplace_back("NO_PROXY", "");
  const auto run = run_runtime({protocol::kCloudRefresh}, environment);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(is_token_line(run.out)) << run.out;
  EXPECT_TRUE(accepted(run.out));
  EXPECT_EQ(proxy.connections(), 0);
}

}  // namespace
}  // namespace kavlo_local
