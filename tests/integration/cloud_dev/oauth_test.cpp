// The sign-in of the desktop app: authorization code with PKCE on a loopback redirect, token
// refresh with rotation, revocation, and tokens that expire.

#include <algorithm>
#include <cctype>
#include <thread>

#include "cloud_dev_fixture.hpp"
#include "raw_http_server.hpp"

namespace cloud_dev {
namespace {

using support::testing::CloudDevService;

constexpr const char* kRedirect = "http://127.0.0.1:4567/callback";

class CloudDevOAuthTest : public CloudDevSuite {
 protected:
  std::map<std::string, std::string> base_request() {
    return {{"response_type", "code"},
            {"client_id", "kavlo-desktop"},
            {"redirect_uri", kRedirect},
            {"state", "the state"},
            {"code_challenge", m_pkce.challenge},
            {"code_challenge_method", "S256"}};
  }

  support::HttpResponse authorize_get(const std::map<std::string, std::string>& request) {
    std::vector<std::pair<std::string, std::string>> fields(request.begin(), request.end());
    auto answer = service().http().send(
        {"GET", service().url("/oauth/authorize?" + support::form_encode(fields)), {}, ""});
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : support::HttpResponse{};
  }

  support::HttpResponse authorize_post(std::map<std::string, std::string> request) {
    std::vector<std::pair<std::string, std::string>> fields(request.begin(), request.end());
    auto answer = service().post_form("/oauth/authorize", fields);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : support::HttpResponse{};
  }

  // A code for designer, from the browser's side of the sign-in.
  std::string code() {
    auto location = support::testing::sign_in_in_browser(
        support::testing::authorize_url(service().address(), kRedirect, "s", m_pkce.challenge),
        "designer", kDesignerPassword);
    EXPECT_TRUE(location) << location.error();
    return location ? support::testing::query_of(*location)["code"] : std::string();
  }

  support::HttpResponse exchange(const std::string& code, const std::string& verifier,
                                 const std::string& redirect = kRedirect) {
    auto answer = service().post_form("/oauth/token", {{"grant_type", "authorization_code"},
                                                       {"code", code},
                                                       {"redirect_uri", redirect},
                                                       {"client_id", "kavlo-desktop"},
                                                       {"code_verifier", verifier}});
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : support::HttpResponse{};
  }

  int list_status(const std::string& token) {
    auto answer = service().call("GET", "/desktop/client/fonts", token);
    return answer ? static_cast<int>(answer->status) : -1;
  }

  support::testing::Pkce m_pkce = support::testing::make_pkce();
};

TEST_F(CloudDevOAuthTest, SignInGivesABearerTokenForTheProjectList) {
  auto tokens = service().sign_in("designer", kDesignerPassword);
  ASSERT_TRUE(tokens) << tokens.error();
  EXPECT_EQ(tokens->access_token.size(), 64u);
  EXPECT_TRUE(std::all_of(tokens->access_token.begin(), tokens->access_token.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
  }));
  EXPECT_EQ(tokens->expires_in, 3600);
  EXPECT_FALSE(tokens->refresh_token.empty());
  EXPECT_EQ(list_status(tokens->access_token), 200);
}

TEST_F(CloudDevOAuthTest, TheSignInPageCarriesTheRequestAndTheStateComesBack) {
  auto page = authorize_get(base_request());
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(content_type(page), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("name=\"state\" value=\"the state\""), std::string::npos);

  auto location = support::testing::sign_in_in_browser(
      support::testing::authorize_url(service().address(), kRedirect, "a&b c", m_pkce.challenge),
      "designer", kDesignerPassword);
  ASSERT_TRUE(location) << location.error();
  EXPECT_EQ(location->rfind(std::string(kRedirect) + "?code=", 0), 0u) << *location;
  EXPECT_EQ(support::testing::query_of(*location)["state"], "a&b c");
}

TEST_F(CloudDevOAuthTest, TheBrowserLandsOnTheAppsLoopbackCallbackWithACodeThatWorks) {
  support::testing::RawHttpServer app([](const support::testing::RawRequest&) {
    return support::testing::RawReply{
        support::testing::raw_response(200, {"Content-Type: text/html"}, "Signed in.")};
  });
  std::string redirect = "http://127.0.0.1:" + std::to_string(app.port()) + "/callback";
  auto landed = support::testing::browse_sign_in(
      support::testing::authorize_url(service().address(), redirect, "s2", m_pkce.challenge),
      "designer", kDesignerPassword);
  ASSERT_TRUE(landed) << landed.error();
  EXPECT_EQ(landed->body, "Signed in.");
  auto requests = app.requests();
  ASSERT_EQ(requests.size(), 1u);
  std::string target = requests[0].request_line.substr(4, requests[0].request_line.rfind(' ') - 4);
  auto callback = support::testing::query_of(target);
  EXPECT_EQ(target.rfind("/callback?", 0), 0u) << target;
  EXPECT_EQ(callback["state"], "s2");
  auto tokens = exchange(callback["code"], m_pkce.verifier, redirect);
  EXPECT_EQ(tokens.status, 200) << tokens.body;
}

TEST_F(CloudDevOAuthTest, ABadClientOrRedirectIsRefusedWithAPageAndNeverRedirected) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"client_id", "someone-else"},
      {"client_id", ""},
      {"redirect_uri", ""},
      {"redirect_uri", "https://127.0.0.1:4567/callback"},
      {"redirect_uri", "http://localhost:4567/callback"},
      {"redirect_uri", "http://127.0.0.1/callback"},
      {"redirect_uri", "http://127.0.0.1:4567"},
      {"redirect_uri", "http://127.0.0.1:99999/callback"},
      {"redirect_uri", "http://127.0.0.1:4567/callback?x=1"},
      {"redirect_uri", "http://127.0.0.1:4567/callback#f"},
      {"redirect_uri", "http://127.0.0.1:4567@evil.example/"},
      {"redirect_uri", "http://evil.example:4567/callback"},
  };
  for (const auto& [name, value] : cases) {
    auto request = base_request();
    request[name] = value;
    for (const auto& answer : {authorize_get(request), authorize_post(request)}) {
      EXPECT_EQ(answer.status, 400) << name << "=" << value;
      EXPECT_EQ(content_type(answer), "text/html; charset=utf-8") << name << "=" << value;
      EXPECT_FALSE(support::find_header(answer.headers, "location")) << name << "=" << value;
    }
  }
}

TEST_F(CloudDevOAuthTest, AnOtherwiseBadRequestIsSentBackToTheApp) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"response_type", "token", "unsupported_response_type"},
      {"code_challenge", "", "invalid_request"},
      {"code_challenge", "short", "invalid_request"},
      {"code_challenge_method", "plain", "invalid_request"},
  };
  for (const auto& [name, value, error] : cases) {
    auto request = base_request();
    request[name] = value;
    auto answer = authorize_get(request);
    EXPECT_EQ(answer.status, 302) << name << "=" << value;
    auto location = support::find_header(answer.headers, "location").value_or("");
    EXPECT_EQ(location.rfind(std::string(kRedirect) + "?", 0), 0u) << location;
    auto callback = support::testing::query_of(location);
    EXPECT_EQ(callback["error"], error) << name << "=" << value;
    EXPECT_EQ(callback["state"], "the state");
    EXPECT_EQ(callback.count("code"), 0u);
  }
}

TEST_F(CloudDevOAuthTest, WrongCredentialsShowThePageAgain) {
  for (const auto& [user, password] : std::vector<std::pair<std::string, std::string>>{
           {"designer", "not the password"}, {"nobody", kDesignerPassword}, {"", ""}}) {
    auto request = base_request();
    request["username"] = user;
    request["password"] = password;
    request["action"] = "sign_in";
    auto answer = authorize_post(request);
    EXPECT_EQ(answer.status, 200) << user;
    EXPECT_NE(answer.body.find("Wrong user name or password."), std::string::npos) << user;
    EXPECT_NE(answer.body.find("<form"), std::string::npos);
    EXPECT_FALSE(support::find_header(answer.headers, "location"));
  }
}

TEST_F(CloudDevOAuthTest, CancelTellsTheAppThatAccessWasDenied) {
  auto location = support::testing::sign_in_in_browser(
      support::testing::authorize_url(service().address(), kRedirect, "s1", m_pkce.challenge), "",
      "", "cancel");
  ASSERT_TRUE(location) << location.error();
  auto callback = support::testing::query_of(*location);
  EXPECT_EQ(callback["error"], "access_denied");
  EXPECT_EQ(callback["state"], "s1");
  EXPECT_EQ(callback.count("code"), 0u);
}

TEST_F(CloudDevOAuthTest, ACodeNeedsItsVerifierAndRedirectAndServesOnce) {
  std::string granted = code();
  auto wrong_verifier = exchange(granted, support::testing::make_pkce().verifier);
  EXPECT_EQ(wrong_verifier.status, 400);
  EXPECT_EQ(content_type(wrong_verifier), "application/json");
  EXPECT_EQ(json_of(wrong_verifier)["error"], "invalid_grant");
  EXPECT_EQ(json_of(exchange(granted, m_pkce.verifier, "http://127.0.0.1:4568/callback"))["error"],
            "invalid_grant");

  auto right = exchange(granted, m_pkce.verifier);
  EXPECT_EQ(right.status, 200) << right.body;
  EXPECT_EQ(json_of(right)["token_type"], "Bearer");
  EXPECT_EQ(support::find_header(right.headers, "cache-control"), "no-store");

  auto again = exchange(granted, m_pkce.verifier);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(json_of(again)["error"], "invalid_grant");
  EXPECT_EQ(json_of(exchange("made-up", m_pkce.verifier))["error"], "invalid_grant");
}

TEST_F(CloudDevOAuthTest, MalformedTokenRequestsAreTold) {
  const std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::string>>
      cases = {
          {{{"grant_type", "authorization_code"}, {"client_id", "kavlo-desktop"}},
           "invalid_request"},
          {{{"code", "x"}, {"client_id", "kavlo-desktop"}}, "invalid_request"},
          {{{"grant_type", "refresh_token"}, {"client_id", "kavlo-desktop"}}, "invalid_request"},
          {{{"grant_type", "password"}, {"client_id", "kavlo-desktop"}}, "unsupported_grant_type"},
          {{{"grant_type", "refresh_token"}, {"refresh_token", "x"}, {"client_id", "other"}},
           "invalid_client"},
          {{{"grant_type", "refresh_token"},
            {"grant_type", "refresh_token"},
            {"refresh_token", "x"},
            {"client_id", "kavlo-desktop"}},
           "invalid_request"},
      };
  for (const auto& [fields, error] : cases) {
    auto answer = service().post_form("/oauth/token", fields);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400) << support::form_encode(fields);
    EXPECT_EQ(json_of(*answer)["error"], error) << support::form_encode(fields);
  }
  auto json_body = service().http().send({"POST",
                                          service().url("/oauth/token"),
                                          {{"Content-Type", "application/json"}},
                                          R"({"grant_type":"refresh_token"})"});
  ASSERT_TRUE(json_body);
  EXPECT_EQ(json_of(*json_body)["error"], "invalid_request");
}

TEST_F(CloudDevOAuthTest, RefreshRotatesTheRefreshTokenAndAReplayEndsTheGrant) {
  auto first = service().sign_in("designer", kDesignerPassword);
  ASSERT_TRUE(first) << first.error();
  auto second = service().refresh(first->refresh_token);
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(second->access_token, first->access_token);
  EXPECT_NE(second->refresh_token, first->refresh_token);
  EXPECT_EQ(list_status(second->access_token), 200);

  auto replayed = service().post_form("/oauth/token", {{"grant_type", "refresh_token"},
                                                       {"refresh_token", first->refresh_token},
                                                       {"client_id", "kavlo-desktop"}});
  ASSERT_TRUE(replayed);
  EXPECT_EQ(replayed->status, 400);
  EXPECT_EQ(json_of(*replayed)["error"], "invalid_grant");
  // One of the two holders of the first token stole it: neither goes on.
  EXPECT_FALSE(service().refresh(second->refresh_token));
  EXPECT_EQ(list_status(second->access_token), 401);
}

TEST_F(CloudDevOAuthTest, RevokingARefreshTokenEndsTheWholeSignIn) {
  auto tokens = service().sign_in("designer", kDesignerPassword);
  ASSERT_TRUE(tokens) << tokens.error();
  auto other = service().sign_in("designer", kDesignerPassword);
  ASSERT_TRUE(other) << other.error();

  auto revoked = service().post_form("/oauth/revoke", {{"token", tokens->refresh_token}});
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->status, 200);
  EXPECT_FALSE(service().refresh(tokens->refresh_token));
  EXPECT_EQ(list_status(tokens->access_token), 401);
  // Another sign-in of the same user goes on.
  EXPECT_EQ(list_status(other->access_token), 200);

  for (const auto& fields : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"token", "never issued"}}, {}}) {
    auto answer = service().post_form("/oauth/revoke", fields);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }
}

TEST(CloudDevOAuthExpiryTest, AnAccessTokenExpiresAfterItsLifetime) {
  auto data = make_data();
  ASSERT_TRUE(CloudDevService::add_user(data.path(), "designer", kDesignerPassword));
  CloudDevService service;
  ASSERT_TRUE(service.start(data.path(), {"--token-lifetime", "3"}));
  auto tokens = service.sign_in("designer", kDesignerPassword);
  ASSERT_TRUE(tokens) << tokens.error();
  EXPECT_EQ(tokens->expires_in, 3);
  auto status = [&] {
    auto answer = service.call("GET", "/desktop/client/fonts", tokens->access_token);
    return answer ? static_cast<int>(answer->status) : -1;
  };
  EXPECT_EQ(status(), 200);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (status() == 200 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(status(), 401);
  // The refresh token outlives it and brings a new one.
  auto renewed = service.refresh(tokens->refresh_token);
  ASSERT_TRUE(renewed) << renewed.error();
  auto answer = service.call("GET", "/desktop/client/fonts", renewed->access_token);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

}  // namespace
}  // namespace cloud_dev
