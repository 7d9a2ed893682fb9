/*
 * Checks how the status and body of a token answer become one of three results: the tokens, a
 * success without tokens when the grant is revoked, or an error text.
 */
#include <gtest/gtest.h>

#include "cloud_login/token_endpoint.hpp"

namespace kavlo_local::token_endpoint {
namespace {

// Has the accepted length of 64. The cases below show that 63 characters are too few and that a
// final 'g', which is no hexadecimal digit, is refused.
const std::string kAccess(64, 'a');

TEST(TokenAnswer, GivesTheTokensOfASuccessfulAnswer) {
  auto answer = read_answer(200, R"({"access_token": ")" + kAccess +
                                     R"(", "token_type": "Bearer", "expires_in": 3600,
                                        "refresh_token": "r-1"})");
  ASSERT_TRUE(answer) << answer.error();
  // The outer result says that the answer was understood, the inner one that it holds tokens.
  ASSERT_TRUE(*answer);
  EXPECT_EQ((*answer)->access_token, kAccess);
  EXPECT_EQ((*answer)->refresh_token, "r-1");
}

// Status 400 together with invalid_grant means revoked; the same error with status 401 is a
// refusal.
TEST(TokenAnswer, TellsARevokedGrantFromARefusal) {
  auto revoked = read_answer(400, R"({"error": "invalid_grant"})");
  ASSERT_TRUE(revoked) << revoked.error();
  EXPECT_FALSE(*revoked);

  struct Case {
    long status;
    std::string body;
    std::string error;
  };
  // The refusal text takes the error and message from the body where they exist, so an HTML page
  // leaves just the status. A 200 answer still fails without a refresh token or with an access
  // token that is not a string.
  const Case cases[] = {
      {400, R"({"error": "invalid_request", "message": "code_verifier is missing"})",
       "The cloud service refused the sign-in (400 invalid_request). code_verifier is missing"},
      {401, R"({"error": "invalid_grant"})",
       "The cloud service refused the sign-in (401 invalid_grant)."},
      {503, "<html>busy</html>", "The cloud service refused the sign-in (503)."},
      {200, "not json", "The cloud service sent an invalid token answer."},
      {200, R"({"access_token": ")" + kAccess + R"("})",
       "The cloud service sent an invalid token answer."},
      {200, R"({"access_token": ")" + std::string(63, 'a') + R"(", "refresh_token": "r"})",
       "The cloud service sent an invalid token answer."},
      {200, R"({"access_token": ")" + std::string(63, 'a') + R"(g", "refresh_token": "r"})",
       "The cloud service sent an invalid token answer."},
      {200, R"({"access_token": 5, "refresh_token": "r"})",
       "The cloud service sent an invalid token answer."},
  };
  for (const Case& each : cases) {
    auto answer = read_answer(each.status, each.body);
    ASSERT_FALSE(answer) << each.body;
    EXPECT_EQ(answer.error(), each.error);
  }
}

}  // namespace
}  // namespace kavlo_local::token_endpoint
