// The cloud over https: the shell's client trusts the test's own authority because this test
// build's configuration names it, and nothing else does.

#include <fstream>

#include "cloud_fixture.hpp"
#include "test_ca.hpp"
#include "tls_cloud_service.hpp"

namespace kavlo::cloud_test {
namespace {

class HttpsTest : public CloudTest {
 protected:
  // Runs before SetUp, so the clients are rebuilt with the test's authority before the application
  // starts. The members declared below are already initialized when this body runs.
  HttpsTest() {
    std::ofstream(ca_file, std::ios::binary) << ca.pem();
    config.extra_ca_bundle = ca_file.string();
    make_clients();
  }

  // The base class writes the plain service's address, so the https address has to be written
  // after it.
  void SetUp() override {
    CloudTest::SetUp();
    write_site(secure.url());
  }

  // The order of these members matters: the service takes its certificate authority from ca, and
  // ca_file lies in ca_dir.
  support::testing::TestCa ca;
  TlsCloudService secure{ca, kToken};
  support::TempDir ca_dir = *support::TempDir::create("kavlo-ca-");
  fs::path ca_file = ca_dir.path() / "ca.pem";
};

TEST_F(HttpsTest, ListsProjectsAndServesTheEditorWithASecureCable) {
  auto projects = shell.invoke("launcher", "cloud_projects", Json::object());
  ASSERT_TRUE(projects) << projects.error();
  EXPECT_EQ(projects->size(), 2u);
  auto received = secure.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].target, "/desktop/client/fonts");
  EXPECT_EQ(received[0].authorization, "Bearer kavlo_cloud_" + kToken);

  add_cloud_view("p-one");
  SchemeResponse page_file =
      page("cloud-p-one", {"GET", "kavlo-cloud://localhost/edit/p-one", {}, {}});
  ASSERT_EQ(page_file.status, 200);
  // The cable keeps the site's host and port and takes wss because the site is https.
  const std::string cable = "wss://127.0.0.1:" + std::to_string(secure.port());
  EXPECT_NE(page_file.body.find("content=\"" + cable + "/cable\""), std::string::npos);
  EXPECT_NE(support::find_header(page_file.headers, "Content-Security-Policy")
                ->find("connect-src 'self' " + cable + ";"),
            std::string::npos);
}

using UntrustedHttpsTest = CloudTest;

TEST_F(UntrustedHttpsTest, ACertificateFromAnUnknownAuthorityIsABadGateway) {
  // This authority is never put into the configuration, so the client cannot verify the service.
  support::testing::TestCa ca;
  TlsCloudService secure{ca, kToken};
  write_site(secure.url());
  EXPECT_EQ(shell.invoke("launcher", "cloud_projects", Json::object()).error(),
            "Could not load cloud projects (502 Bad Gateway). Try again.");
  // The connection failed before any request, and thus the token, was sent.
  EXPECT_TRUE(secure.requests().empty());
}

}  // namespace
}  // namespace kavlo::cloud_test
