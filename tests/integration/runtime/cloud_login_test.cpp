// kavlo-local --cloud-login / --cloud-refresh as the shell runs them: one argument, empty
// standard input, the token or nothing on standard output. These runs need no cloud service:
// the site, the browser or the command line is wrong before one would be asked.

#include <gtest/gtest.h>

#include "cloud_login_fixture.hpp"

namespace kavlo_local {
namespace {

using namespace std::chrono_literals;

// Starts the runtime as a child process and judges it by its exit status, its exact output, the
// session file and the browser log. Tests that need a site name it with set_site, mostly as
// closed_address(), whose port refuses connections, so that a request to the service fails at
// once; keep_session stands in for an earlier sign-in. Where a test must talk to the runtime while
// it waits, it uses start_runtime and finish instead of run_runtime. Status 2 means a wrong
// command line, 1 a failed run and 0 success, which includes having nothing to do.
TEST_F(CloudLoginTest, TakesItsModeAsTheOnlyArgument) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {protocol::kCloudLogin, protocol::kCloudRefresh},
           {protocol::kCloudLogout, protocol::kCloudLogin},
           {protocol::kCloudRefresh, protocol::kPort, "0"},
           {protocol::kProject, "/tmp/x.ufo", protocol::kCloudLogin}}) {
    const auto run = run_runtime(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("stands alone"), std::string::npos) << run.err;
  }
}

TEST_F(CloudLoginTest, RefusesASiteItMayNotSendTokensTo) {
  for (const std::string address : {"http://cloud.example.com", "ftp://127.0.0.1/"}) {
    set_site(address);
    for (const char* mode : {protocol::kCloudLogin, protocol::kCloudRefresh}) {
      const auto run = run_runtime({mode});
      EXPECT_EQ(run.status, 1) << address;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "Invalid cloud site\n");
    }
  }
  // set_site writes this file, so the removal has to follow the loop. A missing file is reported
  // with its name and the system's error, not as an invalid site.
  std::filesystem::remove(runtime_folder() / "_internal" / "desktop-site");
  const auto missing = run_runtime({protocol::kCloudRefresh});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("desktop-site: No such file or directory"), std::string::npos)
      << missing.err;
  EXPECT_EQ(browser_log(), std::vector<std::string>{});
}

TEST_F(CloudLoginTest, RefreshWithNobodySignedInPrintsNothing) {
  set_site("http://127.0.0.1:9");
  const auto run = run_runtime({protocol::kCloudRefresh});
  // Status 0 with empty output tells the shell that nobody is signed in, while a failure has
  // status 1 and a message.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(std::filesystem::exists(session_file()));
}

TEST_F(CloudLoginTest, AnUnreachableSiteIsAFailureThatKeepsTheSession) {
  set_site(closed_address());
  // The session is filed under the same address that set_site names; under another one the runs
  // would find no token to send.
  keep_session(closed_address(), "kept-refresh-token");
  for (const char* mode : {protocol::kCloudRefresh, protocol::kCloudLogin}) {
    const auto run = run_runtime({mode});
    EXPECT_EQ(run.status, 1) << mode;
    EXPECT_EQ(run.out, "");
    // A zero from rfind(text, 0) means "starts with"; the network error after the prefix is left
    // open.
    EXPECT_EQ(run.err.rfind("Could not reach the cloud service: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("kept-refresh-token"), std::string::npos) << run.err;
  }
  // Not revoked, only out of reach: the user stays signed in.
  EXPECT_NE(read_text(session_file()).find("kept-refresh-token"), std::string::npos);
  // A login that cannot reach the site does not fall back to the browser, as it does when its
  // token was revoked.
  EXPECT_EQ(browser_log(), std::vector<std::string>{});
}

TEST_F(CloudLoginTest, ABrowserThatCannotBeStartedEndsTheSignInAtOnce) {
  set_site(closed_address());
  const auto failing =
      run_runtime({protocol::kCloudLogin}, {{"KAVLO_TEST_BROWSER_ACTION", "fail"}});
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(failing.out, "");
  EXPECT_EQ(failing.err,
            "Could not open a web browser: " + browser_path().string() + " ended with status 3.\n");

  const auto missing = run_runtime({protocol::kCloudLogin}, {{"BROWSER", "kavlo-no-such-browser"}});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Could not open a web browser: kavlo-no-such-browser was not found.\n");

  // Without $BROWSER the desktop's handler is asked, found in $PATH.
  const auto handler = run_runtime(
      {protocol::kCloudLogin},
      {{"BROWSER", ""}, {"PATH", handler_path()}, {"KAVLO_TEST_BROWSER_ACTION", "fail"}});
  EXPECT_EQ(handler.status, 1);
  EXPECT_EQ(handler.err, "Could not open a web browser: xdg-open ended with status 3.\n");
  // It was given the authorization address, with the loopback redirect and S256 challenge.
  const auto log = browser_log();
  // Two lines for three runs: the missing browser was not started and wrote none, so log[1]
  // belongs to the xdg-open run.
  ASSERT_EQ(log.size(), 2u);
  // The compared text stops at the encoded colon because the port that follows is not known to the
  // test; the parts behind it are searched for separately.
  EXPECT_EQ(log[1].rfind("open " + closed_address() +
                             "/oauth/authorize?response_type=code&client_id=kavlo-desktop"
                             "&redirect_uri=http%3A%2F%2F127.0.0.1%3A",
                         0),
            0u)
      << log[1];
  EXPECT_NE(log[1].find("%2Fcallback&state="), std::string::npos) << log[1];
  EXPECT_NE(log[1].find("&code_challenge_method=S256"), std::string::npos) << log[1];
}

TEST_F(CloudLoginTest, ASignInLeftUnansweredEndsWithItsMessage) {
  set_site(closed_address());
  // This browser takes the address and does nothing with it, so the one-second limit is what ends
  // the run.
  const auto run = run_runtime({protocol::kCloudLogin}, {{"KAVLO_TEST_BROWSER_ACTION", "ignore"},
                                                         {"KAVLO_CLOUD_LOGIN_SECONDS", "1"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Sign-in was not completed in the browser.\n");
  ASSERT_EQ(browser_log().size(), 1u);
}

TEST_F(CloudLoginTest, TheLoopbackCallbackTurnsAwayRedirectsOfOtherSignIns) {
  set_site(closed_address());
  auto login = start_runtime({protocol::kCloudLogin}, {{"KAVLO_TEST_BROWSER_ACTION", "ignore"}});
  // Has to come before redirect_state(), which returns the state read from the same authorization
  // address.
  const std::string callback = wait_for_redirect_uri();
  ASSERT_FALSE(callback.empty());
  // A missing or empty state must not count as a match, and an error without the state must not
  // cancel the sign-in.
  for (const std::string query :
       {"code=c&state=wrong", "code=c", "state=", "error=access_denied"}) {
    EXPECT_EQ(http_get(callback + "?" + query).status, 400) << query;
  }
  EXPECT_EQ(http_get(callback.substr(0, callback.rfind('/')) + "/other").status, 404);
  // The sign-in goes on waiting, and a cancel with the right state ends it.
  EXPECT_FALSE(login.child.try_wait().value());
  const auto cancelled = http_get(callback + "?error=access_denied&state=" + redirect_state());
  EXPECT_EQ(cancelled.status, 200);
  const auto run = finish(login);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Sign-in was cancelled in the browser.\n");
}

TEST_F(CloudLoginTest, LogoutForgetsTheSessionEvenWhenTheSiteCannotBeTold) {
  set_site(closed_address());
  keep_session(closed_address(), "kept-refresh-token");
  const auto run = run_runtime({protocol::kCloudLogout});
  // The failure is reported although the local part succeeded: forgetting the session does not
  // depend on the service's answer.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("Signed out on this computer, but the cloud service could not be told: "
                          "Could not reach the cloud service: ",
                          0),
            0u)
      << run.err;
  EXPECT_EQ(run.err.find("kept-refresh-token"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(session_file()));
}

}  // namespace
}  // namespace kavlo_local
