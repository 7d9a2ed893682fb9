// The service over https with a certificate of the test's own authority.

#include <openssl/pem.h>

#include <fstream>

#include "cloud_dev_fixture.hpp"
#include "test_ca.hpp"

namespace cloud_dev {
namespace {

using support::testing::CloudDevService;

// Starts the service with a key and certificate issued by a test authority, then signs in and
// lists projects over https. The pem_of overloads turn OpenSSL objects into text for the files
// whose paths go on the command line, so the files must be written before the start. A second test
// names missing files and expects the program to give up.
std::string pem_of(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  // No cipher is given, so the key is written unencrypted and can be read without a passphrase.
  PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  // The pointer leads into the buffer that the BIO owns, so the bytes are copied into a string
  // before it is freed.
  long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string pem_of(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(out.get(), cert);
  char* data = nullptr;
  long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

TEST(CloudDevHttpsTest, ACertificateMakesTheServiceHttps) {
  auto data = make_data();
  support::testing::TestCa ca;
  auto [key, cert] = ca.issue_loopback();
  auto key_file = data.path() / "key.pem", cert_file = data.path() / "cert.pem",
       ca_file = data.path() / "ca.pem";
  std::ofstream(key_file) << pem_of(key.get());
  std::ofstream(cert_file) << pem_of(cert.get());
  std::ofstream(ca_file) << ca.pem();
  ASSERT_TRUE(CloudDevService::add_user(data.path() / "store", "designer", kDesignerPassword));

  CloudDevService service;
  auto started =
      service.start(data.path() / "store",
                    {"--cert", cert_file.string(), "--key", key_file.string()}, ca_file.string());
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(service.address().rfind("https://127.0.0.1:", 0), 0u) << service.address();
  auto token = service.access_token_for("designer", kDesignerPassword);
  ASSERT_TRUE(token) << token.error();
  auto list = service.call("GET", "/desktop/client/fonts", *token);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->status, 200);

  // Plain http on the same port is not served.
  std::string plain = "http" + service.address().substr(5) + "desktop/client/fonts";
  auto refused = service.http().send({"GET", plain, {}, ""});
  EXPECT_TRUE(!refused || refused->status != 200);
}

TEST(CloudDevHttpsTest, AnUnreadableCertificateStopsTheStart) {
  auto data = make_data();
  auto run =
      support::run_captured({CloudDevService::kProgram, "--data", data.path().string(), "--listen",
                             "127.0.0.1:0", "--cert", (data.path() / "missing.pem").string(),
                             "--key", (data.path() / "missing.pem").string()});
  ASSERT_TRUE(run);
  // The arguments are complete, so this is a failed start with status 1, not a usage error with 2.
  EXPECT_EQ(run->status, 1);
  EXPECT_NE(run->err.find("Could not use the certificate"), std::string::npos) << run->err;
}

}  // namespace
}  // namespace cloud_dev
