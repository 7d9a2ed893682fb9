/*
 * Checks which requests for the editor's pages are let through. Each row's URL and optional origin
 * become a GET request, and admitted_url must return a value for exactly the rows marked allowed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "editor_proxy/editor_proxy.hpp"

namespace kavlo {
namespace {

struct RequestCase {
  std::string url;
  // Without a value the request carries no origin header at all, which is admitted, while an empty
  // origin is sent as a header and refused.
  std::optional<std::string> origin;
  bool allowed;
};

TEST(AdmissionTest, AdmitsOwnUrlsWithoutOriginOrWithExactlyThePageOrigin) {
  const std::string page = "kavlo-editor://localhost/index.html";
  // The origin has to match as exact text: a trailing slash, other letter case, a leading space or
  // an added port is enough for a refusal.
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
    EXPECT_EQ(editor_proxy::admitted_url(request).has_value(), allowed)
        << url << " origin " << origin.value_or("(none)");
  }
}

}  // namespace
}  // namespace kavlo
