#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "transport/editor_protocol.hpp"

namespace {

struct UrlCase {
  std::string url;
  bool owned;
};

TEST(EditorUrlTest, OwnsOnlyTheEditorOrigin) {
  const UrlCase cases[] = {
      {"kavlo-editor://localhost", true},
      {"kavlo-editor://localhost/", true},
      {"kavlo-editor://localhost/api/x?a=1&b#frag", true},
      {"kavlo-editor://localhost/..%2F..%2Fetc/passwd",
       true},                               // the path is the runtime's business
      {"KAVLO-EDITOR://localhost/", true},  // schemes are case-insensitive
      {"kavlo-editor://localhost:80/", false},
      {"kavlo-editor://localhost:443/", false},
      {"kavlo-editor://localhost:8080/", false},
      {"kavlo-editor://localhost:0/", false},
      {"kavlo-editor://user@localhost/", false},
      {"kavlo-editor://user:secret@localhost/", false},
      {"kavlo-editor://:secret@localhost/", false},
      {"kavlo-editor://localhost@evil.example/", false},
      {"kavlo-editor://evil.example/", false},
      {"kavlo-editor://evil.example#@localhost/", false},
      {"kavlo-editor://localhost.evil.example/", false},
      {"kavlo-editor://localhost./", false},
      {"kavlo-editor://127.0.0.1/", false},
      {"kavlo-editor://[::1]/", false},
      {"kavlo-editor:///etc/passwd", false},
      {"kavlo-editorx://localhost/", false},
      {"kavlo-cloud://localhost/", false},
      {"http://localhost/", false},
      {"file:///localhost/", false},
      {"localhost", false},
      {"/api/x", false},
      {"", false},
      {std::string("kavlo-editor://localhost\0.evil.example/", 39), false},
  };
  for (const auto& [url, owned] : cases) {
    EXPECT_EQ(editor_protocol::owns_url(url), owned) << url;
  }
}

struct RequestCase {
  std::string url;
  std::optional<std::string> origin;
  bool allowed;
};

TEST(EditorUrlTest, AdmitsOwnUrlsWithoutOriginOrWithExactlyThePageOrigin) {
  const std::string page = "kavlo-editor://localhost/index.html";
  const RequestCase cases[] = {
      {page, std::nullopt, true},
      {page, "kavlo-editor://localhost", true},
      {page, "kavlo-editor://localhost/", false},
      {page, "null", false},
      {page, "", false},
      {page, "KAVLO-EDITOR://localhost", false},
      {page, "kavlo-editor://LOCALHOST", false},
      {page, " kavlo-editor://localhost", false},
      {page, "kavlo-editor://localhost:80", false},
      {page, "kavlo-cloud://localhost", false},
      {page, "http://localhost", false},
      {"kavlo-editor://localhost:80/index.html", std::nullopt, false},
      {"kavlo-editor://user@localhost/index.html", "kavlo-editor://localhost", false},
      {"kavlo-cloud://localhost/index.html", std::nullopt, false},
      {"not a url", std::nullopt, false},
  };
  for (const auto& [url, origin, allowed] : cases) {
    platform::SchemeRequest request{"GET", url, {{"accept", "*/*"}}, ""};
    if (origin) request.headers.push_back({"origin", *origin});
    EXPECT_EQ(editor_protocol::allowed_request(request), allowed)
        << url << " origin " << origin.value_or("(none)");
  }
}

}  // namespace
