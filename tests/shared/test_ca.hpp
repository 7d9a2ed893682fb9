#pragma once

// A certificate authority made afresh for each test, and a certificate it issues for the
// loopback addresses, so that no key a test trusts is ever stored anywhere.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace support::testing {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

class TestCa {
 public:
  TestCa() {
    m_key.reset(EVP_EC_gen("P-256"));
    m_cert = make(m_key.get(), "kavlo test CA", nullptr, nullptr,
                  {{NID_basic_constraints, "critical,CA:TRUE"},
                   {NID_key_usage, "critical,keyCertSign,cRLSign"}});
  }

  // The authority as PEM text, for a client's trust bundle.
  std::string pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(out.get(), m_cert.get());
    char* data = nullptr;
    long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
  }

  // A key and a certificate for "localhost", 127.0.0.1 and ::1, issued by this authority.
  std::pair<Key, Cert> issue_loopback() const {
    Key key(EVP_EC_gen("P-256"));
    Cert cert = make(key.get(), "localhost", m_key.get(), m_cert.get(),
                     {{NID_basic_constraints, "critical,CA:FALSE"},
                      {NID_ext_key_usage, "serverAuth"},
                      {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"}});
    return {std::move(key), std::move(cert)};
  }

 private:
  struct Extension {
    int nid;
    const char* value;
  };

  static Cert make(EVP_PKEY* key, const char* name, EVP_PKEY* issuer_key, X509* issuer,
                   std::initializer_list<Extension> extensions) {
    static long serial = 1;
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& extension : extensions) {
      X509_EXTENSION* made = X509V3_EXT_conf_nid(nullptr, &context, extension.nid, extension.value);
      if (!made) throw std::runtime_error("cannot make a certificate extension");
      X509_add_ext(cert.get(), made, -1);
      X509_EXTENSION_free(made);
    }
    if (!X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256())) {
      throw std::runtime_error("cannot sign a certificate");
    }
    return cert;
  }

  Key m_key;
  Cert m_cert;
};

}  // namespace support::testing
