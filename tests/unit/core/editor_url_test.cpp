#include "core/editor_url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavlo {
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
    EXPECT_EQ(core::is_editor_url(url), owned) << url;
  }
}

}  // namespace
}  // namespace kavlo
