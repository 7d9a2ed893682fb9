/*
 * Covers the life of the cloud token: the runtime's login and refresh runs, how their output is
 * judged, and when a session is replaced, kept or emptied. The first tests call the token run by
 * itself; the others go through sign_in and API calls, with a clock that the test moves by hand.
 * Held runs let a test look at the moment when a run is under way and other calls arrive. The last
 * tests quit the application during such a run and check that its process is gone.
 */
#include "cloud/session.hpp"

#include <signal.h>

#include <future>

#include "cloud_fixture.hpp"
#include "support/utf8.hpp"

namespace kavlo::cloud_test {
namespace {

using support::testing::eventually;

struct TokenCase {
  std::string what;
  cloud::TokenRun run;
  std::string out;
  int status;
  std::string err;
  std::optional<std::string> token;  // nothing: the run fails with `error`
  std::string error = "";
};

TEST(TokenRun, JudgesWhatTheRuntimePrintsAndHowItEnds) {
  using cloud::TokenRun;
  const std::string invalid = cloud::kInvalidAuthorization;
  // 22 digits of mixed case and the remaining 42 of a token make the required 64.
  const std::string mixed = "0123456789abcdefABCDEF" + hex_token('c').substr(22);
  // Blanks around the output are dropped, and then it must be exactly 64 hex digits. Empty output
  // is an error for a login but a success with an empty token for a refresh. A failing exit status
  // outweighs a valid token on standard output, and the error is then the trimmed error output, in
  // which the broken byte becomes U+FFFD (EF BF BD).
  const std::vector<TokenCase> cases = {
      {"login token and newline", TokenRun::kLogin, hex_token('a') + "\n", 0, "", hex_token('a')},
      {"blank around the token", TokenRun::kLogin, " \t\r\n" + hex_token('1') + " \n", 0, "",
       hex_token('1')},
      {"upper and mixed case kept", TokenRun::kLogin, mixed, 0, "", mixed},
      {"refresh token", TokenRun::kRefresh, hex_token('F'), 0, "", hex_token('F')},
      {"login prints nothing", TokenRun::kLogin, "", 0, "", std::nullopt, invalid},
      {"refresh prints nothing", TokenRun::kRefresh, "\n", 0, "", ""},
      {"63 digits", TokenRun::kLogin, hex_token('a').substr(1), 0, "", std::nullopt, invalid},
      {"65 digits", TokenRun::kRefresh, hex_token('a') + "a", 0, "", std::nullopt, invalid},
      {"a letter g", TokenRun::kLogin, hex_token('a').substr(1) + "g", 0, "", std::nullopt,
       invalid},
      {"invalid UTF-8", TokenRun::kLogin, "\xff" + hex_token('a').substr(1), 0, "", std::nullopt,
       invalid},
      {"exit 1 with a line", TokenRun::kLogin, hex_token('a'), 1, "  Sign-in was cancelled.\n",
       std::nullopt, "Sign-in was cancelled."},
      {"exit 1 in silence", TokenRun::kRefresh, "", 1, "", std::nullopt, ""},
      {"exit 3 with broken UTF-8", TokenRun::kLogin, "", 3, "bad \xC3 byte\n", std::nullopt,
       "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    // A new runtime for each case, so that its list of runs holds this one run.
    TokenRuntime runtime;
    const std::string mode = c.run == TokenRun::kLogin ? "login" : "refresh";
    runtime.prints(mode, c.out);
    if (c.status != 0) runtime.fails(mode, c.status, c.err);
    auto token = cloud::native_token(runtime.path(), c.run);
    if (c.token) {
      ASSERT_TRUE(token) << c.what << ": " << token.error();
      EXPECT_EQ(*token, *c.token) << c.what;
    } else {
      ASSERT_FALSE(token) << c.what;
      EXPECT_EQ(token.error(), c.error) << c.what;
    }
    // Exactly one argument, and standard input at its end from the start.
    EXPECT_EQ(runtime.runs(), std::vector<std::string>{"1 --cloud-" + mode}) << c.what;
    EXPECT_EQ(runtime.stdin_seen(mode), "") << c.what;
  }
}

TEST(TokenRun, AMissingRuntimeGivesTheSystemsText) {
  auto token = cloud::native_token("/nonexistent/kavlo-local", cloud::TokenRun::kLogin);
  ASSERT_FALSE(token);
  // Just the system's part of the message is compared, whatever text stands around it.
  EXPECT_NE(token.error().find("No such file or directory"), std::string::npos) << token.error();
}

using SignInTest = CloudTest;

TEST_F(SignInTest, AcceptsHttpsAnywhereAndHttpOnlyToLoopback) {
  struct Site {
    std::string content;
    bool accepted;
  };
  const std::vector<Site> sites = {
      {"\n\n  https://cloud.example.com/app?x=1 \n\n", true},
      {"http://localhost:8080", true},
      {"http://LOCALHOST:8080", true},
      {"http://127.0.0.1:1/path", true},
      {"http://[::1]:9/", true},
      {"http://cloud.example.com", false},
      {"http://127.0.0.2", false},
      {"http://localhost.example.com", false},
      {"ftp://localhost/", false},
      {"wss://cloud.example.com", false},
  };
  for (const auto& site : sites) {
    write_site(site.content);
    auto signed_in = cloud::sign_in(app);
    if (site.accepted) {
      EXPECT_TRUE(signed_in) << site.content << ": " << signed_in.error();
    } else {
      ASSERT_FALSE(signed_in) << site.content;
      EXPECT_EQ(signed_in.error(), cloud::kInvalidSite) << site.content;
    }
  }
}

TEST_F(SignInTest, AFailedSignInLeavesTheSessionAsItWas) {
  sign_in();
  ASSERT_EQ(get("/desktop/client/fonts").status, 200);
  // The number of runs so far, to show later that the site problems started none.
  const auto runs = runtime.runs().size();

  // Problems found before the login run: it does not even start.
  write_site("cloud.example.com");
  auto relative = cloud::sign_in(app);
  ASSERT_FALSE(relative);
  // Text without a scheme fails as an address, with a message other than the one for a site that
  // parses but is not allowed.
  EXPECT_NE(relative.error(), cloud::kInvalidSite);
  EXPECT_FALSE(relative.error().empty());
  write_site("http://127.0.0.1:1\xff");
  EXPECT_EQ(cloud::sign_in(app).error(), support::kNotUtf8);
  // An installation without a cloud says so, and where its address goes.
  const fs::path site_file = resources.path() / cloud::kSiteFile;
  std::filesystem::remove(site_file);
  auto missing = cloud::sign_in(app);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("No cloud service is configured for this installation."))
      << missing.error();
  EXPECT_NE(missing.error().find(site_file.string()), std::string::npos);
  EXPECT_EQ(runtime.runs().size(), runs);

  write_site(service.url());
  // The site is good again, so this time the login run starts and it is the run that fails.
  runtime.fails("login", 1, "No account\n");
  EXPECT_EQ(cloud::sign_in(app).error(), "No account");
  // The earlier token is still in use, as the service expects no other.
  EXPECT_EQ(get("/desktop/client/fonts").status, 200);
}

TEST_F(SignInTest, ACallBeforeAnySignInIsRefusedWithoutReachingTheCloud) {
  expect_bare(get("/desktop/client/fonts"), 401);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(runtime.runs().empty());
}

TEST_F(SignInTest, TheTokenIsRefreshedOnce840SecondsHavePassed) {
  sign_in();
  // One second short of the limit: the call goes out with the login's token and no refresh run.
  advance(839);
  ASSERT_EQ(get("/desktop/client/fonts").status, 200);
  EXPECT_EQ(runtime.runs(), std::vector<std::string>{"1 --cloud-login"});

  runtime.prints("refresh", kNewToken);
  service.expect_token(kNewToken);
  advance(1);
  ASSERT_EQ(get("/desktop/client/fonts").status, 200);
  ASSERT_EQ(get("/desktop/client/fonts").status, 200);
  // Two calls after the limit made one refresh, because the new token starts a new period.
  EXPECT_EQ(runtime.runs(), (std::vector<std::string>{"1 --cloud-login", "1 --cloud-refresh"}));
  EXPECT_EQ(service.requests().back().header("authorization"), "Bearer kavlo_cloud_" + kNewToken);
}

// An empty refresh is a sign-out and not a failure, so calls get 401 and not 503. The empty result
// lasts a full period as well: the clock starts at 1000, the refresh happens at 1840, no run
// follows at 2679, and the next one comes at 2680.
TEST_F(SignInTest, ARefreshThatPrintsNothingSignsOutUntilTheNextExpiry) {
  sign_in();
  runtime.prints("refresh", "");
  advance(840);
  expect_bare(get("/desktop/client/fonts"), 401);
  advance(839);
  expect_bare(get("/desktop/client/fonts"), 401);
  EXPECT_EQ(runtime.runs().size(), 2u);
  EXPECT_EQ(service.requests().size(), 0u);

  // A session emptied by a refresh can come back through a later refresh, without a login.
  runtime.prints("refresh", kToken);
  advance(1);
  EXPECT_EQ(get("/desktop/client/fonts").status, 200);
  EXPECT_EQ(runtime.runs().size(), 3u);
}

TEST_F(SignInTest, AFailedRefreshKeepsTheOldSessionAndIsTriedAgain) {
  sign_in();
  runtime.fails("refresh", 1, "offline");
  advance(900);
  // A failed refresh gives 503 and does not restart the period, so both calls try it again: with
  // the login that makes three runs. The expired token is not sent in the meantime.
  expect_bare(get("/desktop/client/fonts"), 503);
  expect_bare(get("/desktop/client/fonts"), 503);
  EXPECT_EQ(runtime.runs().size(), 3u);
  EXPECT_TRUE(service.requests().empty());

  // Takes back the failure set above, so that the next refresh prints its token and succeeds.
  runtime.fails("refresh", 0, "");
  runtime.prints("refresh", kNewToken);
  service.expect_token(kNewToken);
  EXPECT_EQ(get("/desktop/client/fonts").status, 200);
  EXPECT_EQ(runtime.runs().size(), 4u);
}

TEST_F(SignInTest, CallsMadeDuringARefreshWaitForItAndDoNotRefreshAgain) {
  sign_in();
  runtime.prints("refresh", kNewToken);
  service.expect_token(kNewToken);
  advance(840);
  runtime.hold_runs();
  auto first = std::async(std::launch::async, [&] { return get("/desktop/client/fonts"); });
  // The second run is the refresh, now held. Waiting for it makes sure that the first call owns
  // the session before the second call starts.
  ASSERT_TRUE(eventually([&] { return runtime.runs().size() == 2; }));
  auto second = std::async(std::launch::async, [&] { return get("/desktop/client/fonts"); });
  // Waits until the second call is blocked on the session. Without this it might arrive after the
  // refresh, and the test would prove nothing about waiting.
  ASSERT_TRUE(eventually([&] { return app.cloud_session.waiting() == 1; }));
  EXPECT_TRUE(service.requests().empty());
  runtime.let_one_finish();
  EXPECT_EQ(first.get().status, 200);
  EXPECT_EQ(second.get().status, 200);
  // One login and one refresh: the second call found the new token when its turn came.
  EXPECT_EQ(runtime.runs().size(), 2u);
  EXPECT_EQ(service.requests().size(), 2u);
}

TEST_F(SignInTest, ALaterSignInReplacesTheSessionWhileCallsKeepTheEarlierOneUntilThen) {
  sign_in();
  runtime.prints("login", kNewToken);
  runtime.hold_runs();
  auto again = std::async(std::launch::async, [&] { return cloud::sign_in(app); });
  // The login run has started and is held, so the new token cannot have been stored yet.
  ASSERT_TRUE(eventually([&] { return runtime.runs().size() == 2; }));
  // The login run is under way and holds no lock: calls go on with the earlier token.
  EXPECT_EQ(get("/desktop/client/fonts").status, 200);
  runtime.let_one_finish();
  ASSERT_TRUE(again.get());
  EXPECT_EQ(get("/desktop/client/fonts").status, 401);  // the service still expects the old one
  EXPECT_EQ(service.requests().back().header("authorization"), "Bearer kavlo_cloud_" + kNewToken);
}

// Quitting while a token run waits (for the user in a browser, or a runtime that hangs) ends
// that run and reaps it, and the program ends as promptly as with nothing in flight.
class QuitDuringTokenRun : public CloudTest {
 protected:
  // Quits while the run in `mode` waits; the run's process.
  pid_t quit_while_held(const std::string& mode) {
    EXPECT_TRUE(eventually([&] { return runtime.pid(mode) > 0; }));
    const pid_t run = runtime.pid(mode);
    // Quits in another thread so that a shutdown that hangs can be noticed after five seconds
    // instead of blocking the test.
    auto ending = std::async(std::launch::async, [this] {
      shell.quit();
      runner.join();
      pool.reset();
    });
    const bool ended = ending.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Let the run go either way, so that a failure here still ends.
    if (!ended) runtime.let_one_finish();
    EXPECT_TRUE(ended);
    // The shutdown must be over before the caller looks for the process.
    ending.wait();
    return run;
  }

  static void expect_gone(pid_t run) {
    // Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists,
    // so -1 shows that the process has been reaped as well as ended.
    EXPECT_EQ(::kill(run, 0), -1) << "the token run or its zombie is still there";
  }
};

TEST_F(QuitDuringTokenRun, ASignInFromTheLauncher) {
  runtime.hold_runs();
  auto listing = std::async(std::launch::async, [this] {
    return shell.invoke("launcher", "cloud_projects", Json::object());
  });
  const pid_t run = quit_while_held("login");
  // The command returns with an error once its login run has been ended, and does not wait for the
  // user.
  EXPECT_FALSE(listing.get());
  expect_gone(run);
}

TEST_F(QuitDuringTokenRun, ARefreshThatHoldsTheSession) {
  sign_in();
  // Makes the refresh due, so that the next call starts it and holds the session while it runs.
  advance(840);
  runtime.hold_runs();
  auto call = std::async(std::launch::async, [&] { return get("/desktop/client/fonts"); });
  // A cloud call of a page: the scheme's transfer, which the exit also ends.
  const pid_t run = quit_while_held("refresh");
  // The call is given its own time limit, as the shutdown can be over before the call has its
  // answer.
  const bool answered = call.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!answered) runtime.let_one_finish();
  EXPECT_TRUE(answered) << "the refresh still holds the call";
  // The ended run counts as a failed refresh, so the call gets 503 and not 401.
  EXPECT_EQ(call.get().status, 503);
  expect_gone(run);
}

}  // namespace
}  // namespace kavlo::cloud_test
