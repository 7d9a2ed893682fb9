/*
 * Sends requests as a page in a cloud view would, through the kavlo-cloud scheme, and checks which
 * of them are refused, forwarded to the loopback service, answered from the editor assets or
 * rewritten into image calls. The view's label and the origin are judged first, then the path
 * picks the branch. API calls and the editor page need a session, while the other asset files do
 * not. Request counts on the service show whether a refusal happened before anything was sent.
 */
#include "cloud/scheme.hpp"

#include "cloud_fixture.hpp"

namespace kavlo::cloud_test {
namespace {

constexpr const char* kView = "cloud-p-one";

class SchemeTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    add_cloud_view("p-one");
  }

  // Hides the fixture's get, which calls the API directly; this one goes through the scheme and so
  // through its checks of the view and the path.
  SchemeResponse get(const std::string& path, const std::string& view = kView) {
    return page(view, {"GET", "kavlo-cloud://localhost" + path, {}, {}});
  }

  // The marker keeps a missing header apart from an empty one.
  static std::string header(const SchemeResponse& response, const std::string& name) {
    return support::find_header(response.headers, name).value_or("<none>");
  }

  // The whole policy is compared as exact text, and just its connect-src part differs between
  // responses.
  static std::string policy(const std::string& connect) {
    return "default-src 'self'; connect-src " + connect +
           "; script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'; style-src 'self' "
           "'unsafe-inline'; img-src 'self' blob: data:; frame-src 'none'; form-action 'none'; "
           "base-uri 'none'";
  }
};

TEST_F(SchemeTest, RefusesOtherViewsForeignUrlsAndForeignOrigins) {
  // With a session in place, a refusal below cannot come from a missing sign-in.
  sign_in();
  ASSERT_TRUE(shell.add_view("launcher", AppTest::project_view("editor-1")));
  struct Refused {
    std::string view;
    std::string url;
    std::optional<std::string> origin;
  };
  const std::vector<Refused> refused = {
      {"launcher", "kavlo-cloud://localhost/desktop/client/fonts", std::nullopt},
      {"editor-1", "kavlo-cloud://localhost/desktop/client/fonts", std::nullopt},
      {"cloudy", "kavlo-cloud://localhost/desktop/client/fonts", std::nullopt},
      {kView, "kavlo-cloud://localhost/desktop/client/fonts", "null"},
      {kView, "kavlo-cloud://localhost/desktop/client/fonts", "kavlo-cloud://localhost/"},
      {kView, "kavlo-cloud://localhost/desktop/client/fonts", "KAVLO-CLOUD://localhost"},
      {kView, "kavlo-cloud://localhost/desktop/client/fonts", "kavlo-editor://localhost"},
      {kView, "kavlo-cloud://localhost:8080/desktop/client/fonts", std::nullopt},
      {kView, "kavlo-cloud://user@localhost/desktop/client/fonts", std::nullopt},
      {kView, "kavlo-cloud://127.0.0.1/desktop/client/fonts", std::nullopt},
      {kView, "kavlo-editor://localhost/desktop/client/fonts", std::nullopt},
      {kView, "/desktop/client/fonts", std::nullopt},
  };
  for (const auto& r : refused) {
    platform::Headers headers;
    if (r.origin) headers.push_back({"Origin", *r.origin});
    expect_bare(page(r.view, {"GET", r.url, headers, {}}), 403, r.view + " " + r.url);
  }
  EXPECT_TRUE(service.requests().empty());
  platform::Headers own = {{"Origin", "kavlo-cloud://localhost"}};
  EXPECT_EQ(page(kView, {"GET", "kavlo-cloud://localhost/desktop/client/fonts", own, {}}).status,
            200);
}

TEST_F(SchemeTest, ForwardsApiPathsWithAnyMethodAndTheirBodies) {
  sign_in();
  service.on("/designer/save", {201, {"Content-Type: application/json"}, "{}"});
  // The length is given because the text starts with a zero byte, at which a plain literal would
  // end. It is 1 + 6 + 1 + 5 = 13 bytes.
  const std::string body("\0binary\xff body", 13);
  SchemeResponse saved = page(kView, {"POST",
                                      "kavlo-cloud://localhost/designer/save?x=1",
                                      {{"Content-Type", "application/octet-stream"}},
                                      body});
  EXPECT_EQ(saved.status, 201);
  EXPECT_EQ(service.requests().back().body, body);
  EXPECT_EQ(service.requests().back().target, "/designer/save?x=1");

  // Some paths match whole and others by their folder: /glyphs is forwarded as it stands, while
  // /fonts/x is forwarded and /fonts, below, is not.
  for (const std::string path : {"/desktop/client/fonts", "/desktop/client/font_ticket", "/fonts/x",
                                 "/glyphs", "/glyphsets/3", "/api/charsets/latin"}) {
    const auto before = service.requests().size();
    (void)page(kView, {"PATCH", "kavlo-cloud://localhost" + path, {}, "{}"});
    ASSERT_EQ(service.requests().size(), before + 1) << path;
    EXPECT_EQ(service.requests().back().method, "PATCH") << path;
  }
  // Not an API path: neither forwarded nor served.
  for (const std::string path : {"/designer", "/fonts", "/desktop/client/fonts/1",
                                 "/desktop/client/image", "/edit/p-one", "/api/other"}) {
    // The editor page is among these because it is served for GET and not for POST.
    expect_bare(page(kView, {"POST", "kavlo-cloud://localhost" + path, {}, "{}"}), 404, path);
  }
  // One save and six PATCH calls; the refused paths added nothing.
  EXPECT_EQ(service.requests().size(), 7u);
}

TEST_F(SchemeTest, TheEditorPageNeedsASignInAndCarriesTheCableAddress) {
  expect_bare(get("/edit/p-one"), 401);
  sign_in();
  const std::string cable = "ws://127.0.0.1:" + service.url().substr(service.url().rfind(':') + 1);
  SchemeResponse response = get("/edit/p-one");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(header(response, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(header(response, "Content-Security-Policy"), policy("'self' " + cable));
  EXPECT_EQ(response.body, "<!doctype html><meta name=\"desktop-cable-url\" content=\"" + cable +
                               "/cable\"><p>editor</p>");
  // index.html named by itself gets no cable address, so it is never served.
  expect_bare(get("/index.html"), 401);
}

TEST_F(SchemeTest, AnHttpsSiteGivesASecureCableAtItsHost) {
  // Blanks around the address are dropped, and so are its path, query and fragment. Scheme, host
  // and port are what the cable keeps.
  write_site("  https://cloud.example.com:8443/app/?q=1#top\n");
  sign_in();
  SchemeResponse response = get("/edit/p-one");
  EXPECT_EQ(header(response, "Content-Security-Policy"),
            policy("'self' wss://cloud.example.com:8443"));
  EXPECT_NE(response.body.find("content=\"wss://cloud.example.com:8443/cable\""), std::string::npos)
      << response.body;
  // 443 is the default port of https, so the cable address leaves it out. The second sign-in is
  // what reads the rewritten file.
  write_site("https://cloud.example.com:443");
  sign_in();
  EXPECT_EQ(header(get("/edit/p-one"), "Content-Security-Policy"),
            policy("'self' wss://cloud.example.com"));
}

TEST_F(SchemeTest, ServesOtherEditorFilesByTheirTypeWithASelfOnlyPolicy) {
  // Nobody signs in during this test, so these files are served without a session.
  SchemeResponse script = get("/js/editor.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.body, "console.log('editor');");
  EXPECT_EQ(header(script, "Content-Type"), "text/javascript");
  EXPECT_EQ(header(script, "Content-Security-Policy"), policy("'self'"));
  EXPECT_EQ(header(script, "X-Content-Type-Options"), "nosniff");
  // A doubled slash at the start still finds the file, unlike the doubled slash inside a path
  // below.
  EXPECT_EQ(header(get("//editor.css"), "Content-Type"), "text/css");

  // The logo exists on disk and is refused all the same, as its type is not among those served.
  // The others are hidden, empty, escaped, missing, folders or in the wrong case, or name no valid
  // project.
  for (const std::string path :
       {"/logo.png", "/js/.hidden.js", "/js//editor.js", "/js/", "/", "/js/ed%20itor.js",
        "/missing.js", "/js", "/edit/", "/edit/p.one", "/EDITOR.CSS"}) {
    expect_bare(get(path), 404, path);
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(SchemeTest, RewritesBlobsIntoCallsOfTheImageEndpoint) {
  sign_in();
  // The signed id is found after redirect or proxy, directly after the prefix, and also when the
  // prefix occurs twice.
  const std::vector<std::string> paths = {
      "/rails/active_storage/blobs/redirect/S1/photo.png",
      "/rails/active_storage/blobs//rails/active_storage/blobs/proxy/S%2B2=/photo.png",
      "/rails/active_storage/blobs/S3/a.png"};
  for (const auto& path : paths) {
    SchemeResponse response = get(path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.body, "PNG bytes") << path;
  }
  auto sent = service.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target, "/desktop/client/image?uid=p-one&signed_id=S1");
  // The id is encoded as it stands in the path, without decoding it first: the percent sign of
  // S%2B2= becomes %25 and the equals sign %3D.
  EXPECT_EQ(sent[1].target, "/desktop/client/image?uid=p-one&signed_id=S%252B2%3D");
  EXPECT_EQ(sent[2].target, "/desktop/client/image?uid=p-one&signed_id=S3");
  EXPECT_EQ(sent[0].header("accept"), "application/json");

  // There must be an id and one file name after it: here the name is missing or empty, the id is
  // empty, or there is a segment too many.
  for (const std::string path :
       {"/rails/active_storage/blobs/S1", "/rails/active_storage/blobs/S1/",
        "/rails/active_storage/blobs//photo.png", "/rails/active_storage/blobs/S1/a/b.png"}) {
    expect_bare(get(path), 404, path);
  }
  // The uid comes from the page the view shows now.
  ASSERT_TRUE(shell.user_navigate(kView, "kavlo-cloud://localhost/"));
  // The label still says p-one, but the page's address no longer names a project. This view can
  // leave its project because it was added directly and not by the open command.
  expect_bare(get(paths[0]), 404);
  ASSERT_TRUE(shell.user_navigate(kView, "kavlo-cloud://localhost/edit/bad.uid"));
  expect_bare(get(paths[0]), 404);
  EXPECT_EQ(service.requests().size(), 3u);
}

TEST_F(SchemeTest, ApiCallsWithoutASessionAreRefusedByTheTransport) {
  expect_bare(get("/desktop/client/fonts"), 401);
  // The image call is refused in the same way, after its path has been rewritten.
  expect_bare(get("/rails/active_storage/blobs/S1/photo.png"), 401);
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace kavlo::cloud_test
