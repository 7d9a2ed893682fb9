#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "server/server.hpp"

namespace kavlo_local {
namespace {

// A route that throws, as a reader meeting a type it did not expect does, answers 500 with the
// exception's text as the JSON error, and the server goes on serving.
TEST(AnswerExceptions, ARouteThatThrowsAnswers500WithItsText) {
  httplib::Server http;
  server::answer_exceptions(http);
  http.Get("/api/throws", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("ETag", "\"half-way\"");
    response.set_content(nlohmann::json::parse("[1]").at(0).get<std::string>(), "text/plain");
  });
  http.Get("/api/fine", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("fine", "text/plain");
  });
  int port = http.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  // The socket listens from the bind on, so requests wait for the loop rather than fail.
  std::thread serving([&] { http.listen_after_bind(); });

  httplib::Client client("127.0.0.1", port);
  auto thrown = client.Get("/api/throws");
  ASSERT_TRUE(thrown);
  EXPECT_EQ(thrown->status, 500);
  EXPECT_FALSE(thrown->has_header("ETag"));
  auto body = nlohmann::json::parse(thrown->body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << thrown->body;
  EXPECT_NE(body["error"].get<std::string>().find("type must be string"), std::string::npos)
      << body["error"];
  auto fine = client.Get("/api/fine");
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->body, "fine");

  http.stop();
  serving.join();
}

}  // namespace
}  // namespace kavlo_local
