#include "cloud/transport.hpp"

#include "cloud_fixture.hpp"

namespace kavlo::cloud_test {
namespace {

class TransportTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    sign_in();
  }

  std::string content_type(const SchemeResponse& response) {
    return support::find_header(response.headers, "content-type").value_or("<none>");
  }
};

TEST_F(TransportTest, SendsTheTokenAcceptAndTheCopiedHeadersOnly) {
  // Mixes headers that are copied with ones that must not be: Cookie, Origin, User-Agent and
  // Referer. If-Match occurs twice in different case to show that the first value wins, and the
  // page's Accept gives way to the transport's own.
  SchemeRequest request{"POST",
                        "kavlo-cloud://localhost/designer/save?rev=3",
                        {{"Cookie", "session=1"},
                         {"Origin", "kavlo-cloud://localhost"},
                         {"If-Match", "\"v1\""},
                         {"if-match", "\"v2\""},
                         {"User-Agent", "Page"},
                         {"X-Kavlo-Drafts", "two  spaces\tand \"quotes\""},
                         {"Referer", "kavlo-cloud://localhost/edit/p-one"},
                         {"x-component-schema-version", "7"},
                         {"Content-Type", "application/json"},
                         {"X-Window-Id", "w-1"},
                         {"Accept", "text/html"}},
                        R"({"glyph":"A"})"};
  service.on("/designer/save", {200, {"Content-Type: application/json"}, "{}"});
  ASSERT_EQ(call(request).status, 200);
  auto received = service.requests();
  ASSERT_EQ(received.size(), 1u);
  const auto& sent = received[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/designer/save?rev=3");
  EXPECT_EQ(sent.body, R"({"glyph":"A"})");
  std::vector<std::pair<std::string, std::string>> headers;
  // Host and Content-Length belong to the HTTP exchange itself and are left out of the comparison.
  for (const auto& header : sent.headers) {
    if (header.first != "host" && header.first != "content-length") headers.push_back(header);
  }
  // The order is compared too, and it is not the request's: x-window-id comes before
  // x-component-schema-version although the page sent them the other way round.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"authorization", "Bearer kavlo_cloud_" + kToken},
      {"accept", "application/json"},
      {"content-type", "application/json"},
      {"x-kavlo-drafts", "two  spaces\tand \"quotes\""},
      {"x-window-id", "w-1"},
      {"x-component-schema-version", "7"},
      {"if-match", "\"v1\""}};
  EXPECT_EQ(headers, expected);
}

TEST_F(TransportTest, OnlyThePathAndQueryOfTheRequestCount) {
  struct Target {
    std::string method;
    std::string uri;
    std::string sent;
  };
  const std::vector<Target> targets = {
      {"GET", "kavlo-cloud://localhost/fonts/a?x=1&y=%20", "/fonts/a?x=1&y=%20"},
      {"GET", "/fonts/a?x=1&y=%20", "/fonts/a?x=1&y=%20"},
      {"GET", "https://elsewhere.example:444/glyphs?", "/glyphs?"},
      {"DELETE", "/fonts/b", "/fonts/b"},
      {"PROPFIND", "/fonts/c", "/fonts/c"},
  };
  for (const auto& target : targets) {
    // No answer is set up for these paths, so 404 is expected; the log shows that each request
    // arrived.
    ASSERT_EQ(call({target.method, target.uri, {}, {}}).status, 404) << target.uri;
    const auto sent = service.requests().back();
    EXPECT_EQ(sent.method, target.method) << target.uri;
    EXPECT_EQ(sent.target, target.sent) << target.uri;
  }
}

// One answer from the cloud and what the page should get for it. `type` also selects the check:
// with a value, the headers and body are compared as well.
struct Outcome {
  std::string what;
  std::string path;
  CloudAnswer answer;
  int status;
  std::optional<std::string> type;  // nothing: a bare answer
};

TEST_F(TransportTest, ScreensEveryAnswer) {
  const std::string image = std::string(cloud::kImagePath);
  // The rules depend on the path. Elsewhere a missing or non-ASCII type counts as JSON, and a type
  // that is not allowed turns a 200 into 502, while a 422 keeps its status and loses its body. The
  // image path insists on an image type for a 200, refuses SVG and JSON, and passes a 404 with its
  // HTML. Type names are case-sensitive, redirects and 304 become 502 on either path where tried,
  // and a body cut short gives 502 instead of a partial answer.
  const std::vector<Outcome> outcomes = {
      {"json",
       "/fonts/1",
       {200, {"Content-Type: application/json"}, "{}"},
       200,
       "application/json"},
      {"json with charset",
       "/fonts/1",
       {201, {"Content-Type: application/json; charset=utf-8"}, "{}"},
       201,
       "application/json; charset=utf-8"},
      {"octet stream",
       "/fonts/1",
       {200, {"Content-Type: application/octet-stream"}, "x"},
       200,
       "application/octet-stream"},
      {"png", "/fonts/1", {200, {"Content-Type: image/png"}, "x"}, 200, "image/png"},
      {"no type", "/fonts/1", {200, {}, "{}"}, 200, "application/json"},
      {"json 422",
       "/fonts/1",
       {422, {"Content-Type: application/json"}, "{\"e\":1}"},
       422,
       "application/json"},
      {"html 422", "/fonts/1", {422, {"Content-Type: text/html"}, "<p>"}, 422, std::nullopt},
      {"html 200", "/fonts/1", {200, {"Content-Type: text/html"}, "<p>"}, 502, std::nullopt},
      {"jpeg elsewhere", "/fonts/1", {200, {"Content-Type: image/jpeg"}, "x"}, 502, std::nullopt},
      {"upper-case json",
       "/fonts/1",
       {200, {"Content-Type: Application/JSON"}, "x"},
       502,
       std::nullopt},
      {"non-ASCII type",
       "/fonts/1",
       {200, {"Content-Type: text/html\xC3\xA9"}, "{}"},
       200,
       "application/json"},
      {"302",
       "/fonts/1",
       {302, {"Location: https://evil.example/", "Content-Type: application/json"}, ""},
       502,
       std::nullopt},
      {"304", "/fonts/1", {304, {}, ""}, 502, std::nullopt},
      {"image png with parameter",
       image,
       {200, {"Content-Type: image/png; q=1"}, "x"},
       200,
       "image/png; q=1"},
      {"image webp", image, {200, {"Content-Type: image/webp"}, "x"}, 200, "image/webp"},
      {"image svg", image, {200, {"Content-Type: image/svg+xml"}, "x"}, 502, std::nullopt},
      {"image upper case", image, {200, {"Content-Type: IMAGE/PNG"}, "x"}, 502, std::nullopt},
      {"image without type", image, {200, {}, "x"}, 502, std::nullopt},
      {"image json", image, {200, {"Content-Type: application/json"}, "{}"}, 502, std::nullopt},
      {"image 404 html", image, {404, {"Content-Type: text/html"}, "<p>gone"}, 404, "text/html"},
      {"image 301",
       image,
       {301, {"Location: /x", "Content-Type: image/png"}, ""},
       502,
       std::nullopt},
      {"body cut short",
       "/fonts/1",
       {200, {"Content-Type: application/json"}, std::string(4000, 'x'), true},
       502,
       std::nullopt},
  };
  for (const auto& outcome : outcomes) {
    // Answers are registered by path alone; the query added to the call below plays no part in
    // finding them.
    service.on(outcome.path, outcome.answer);
    SchemeResponse response = get(outcome.path + "?uid=p");
    if (!outcome.type) {
      expect_bare(response, outcome.status, outcome.what);
      continue;
    }
    EXPECT_EQ(response.status, outcome.status) << outcome.what;
    // The full list is compared, so one extra header from the cloud would fail the case.
    const platform::Headers expected = {{"content-type", *outcome.type},
                                        {"cache-control", "no-store"},
                                        {"x-content-type-options", "nosniff"}};
    EXPECT_EQ(response.headers, expected) << outcome.what;
    EXPECT_EQ(response.body, outcome.answer.body) << outcome.what;
  }
}

TEST_F(TransportTest, PassesOnlyItsOwnHeadersWhateverTheCloudSends) {
  // Two of these headers contradict the transport's own values and the others have no place in its
  // answer. The page must see neither the cloud's values nor the additional names.
  service.on("/fonts/1", {200,
                          {"Content-Type: application/json", "Cache-Control: max-age=600",
                           "X-Content-Type-Options: none", "Set-Cookie: a=b", "ETag: \"1\"",
                           "Content-Disposition: attachment"},
                          "{}"});
  const platform::Headers expected = {{"content-type", "application/json"},
                                      {"cache-control", "no-store"},
                                      {"x-content-type-options", "nosniff"}};
  EXPECT_EQ(get("/fonts/1").headers, expected);
}

TEST_F(TransportTest, ACloudThatRefusesTheTokenIsAnsweredAsItSaysWithoutARefresh) {
  // The service now rejects the token from set-up, although the token has not aged.
  service.expect_token(kNewToken);
  SchemeResponse response = get("/fonts/1");
  EXPECT_EQ(response.status, 401);
  EXPECT_EQ(response.body, R"({"error":"unauthorized"})");
  // The one run is the login: a 401 from the cloud does not trigger a refresh.
  EXPECT_EQ(runtime.runs().size(), 1u);
}

TEST_F(TransportTest, ACloudThatCannotBeReachedIsABadGateway) {
  std::string closed;
  {
    CloudService gone;
    closed = gone.url();
  }
  write_site(closed);
  sign_in();
  expect_bare(get("/fonts/1"), 502);
}

// The proxy settings are read from the environment at each call, as users set them.
class ProxyTest : public CloudTest {
 protected:
  void TearDown() override {
    // Runs after a failed assertion too, when a test has returned before its own unsetenv(). A
    // variable left behind would send later tests in this process through a proxy that no longer
    // exists.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "no_proxy", "NO_PROXY"}) {
      ::unsetenv(name);
    }
    CloudTest::TearDown();
  }

  // A proxy that refuses every tunnel, so the call ends at it.
  support::testing::RawHttpServer proxy{[](const support::testing::RawRequest&) {
    return support::testing::RawReply{support::testing::raw_response(403, {}, ""), true};
  }};
};

TEST_F(ProxyTest, HttpsCallsGoThroughTheProxyTheEnvironmentNames) {
  write_site("https://cloud.example.com");
  sign_in();
  for (const char* name : {"https_proxy", "HTTPS_PROXY"}) {
    ::setenv(name, proxy.url("").c_str(), 1);
    // The proxy refuses the tunnel, so there is no answer from the cloud to pass on, and its 403
    // becomes a bare 502.
    expect_bare(get("/fonts/1"), 502, name);
    ::unsetenv(name);
    ASSERT_FALSE(proxy.requests().empty()) << name;
    // The site names no port, so the tunnel is requested for 443, the https default.
    EXPECT_EQ(proxy.requests().back().request_line, "CONNECT cloud.example.com:443 HTTP/1.1");
  }
  // One request for each spelling of the variable, so both are honoured.
  EXPECT_EQ(proxy.requests().size(), 2u);
}

TEST_F(ProxyTest, HostsListedAsNoProxyAreReachedDirectly) {
  sign_in();
  ::setenv("http_proxy", proxy.url("").c_str(), 1);
  // http_proxy stays set throughout the loop, so only the exception can account for the direct
  // calls. It matches because the service listens on 127.0.0.1.
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    ::setenv(name, "127.0.0.1", 1);
    EXPECT_EQ(get("/desktop/client/fonts").status, 200) << name;
    ::unsetenv(name);
  }
  EXPECT_TRUE(proxy.requests().empty());
  EXPECT_EQ(service.requests().size(), 2u);
  // Without the exception the proxy is asked, and its answer is the call's.
  EXPECT_EQ(get("/desktop/client/fonts").status, 403);
  ASSERT_EQ(proxy.requests().size(), 1u);
  // Plain http needs no tunnel: the proxy receives the request itself, with the full address in
  // its first line. That is why its 403 reaches the caller here, while a refused tunnel gives 502.
  EXPECT_EQ(proxy.requests()[0].request_line,
            "GET " + service.url() + "/desktop/client/fonts HTTP/1.1");
}

}  // namespace
}  // namespace kavlo::cloud_test
