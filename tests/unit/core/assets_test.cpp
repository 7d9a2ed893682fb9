#include "core/assets.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

namespace kavlo {
namespace {

TEST(Assets, LauncherPageIsEmbeddedAndDecompresses) {
  auto page = core::load_asset("index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("launcher.js"), std::string::npos);
  EXPECT_EQ(page->mime_type.rfind("text/html", 0), 0u);
  EXPECT_TRUE(core::load_asset("/launcher.js"));
  EXPECT_FALSE(core::load_asset("missing.js"));
  EXPECT_FALSE(core::load_asset("../index.html"));
}

TEST(Assets, RecordsTheScriptHashInPolicyForm) {
  auto script = core::load_asset("launcher.js");
  ASSERT_TRUE(script);
  ASSERT_GE(sodium_init(), 0);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script->body.data()),
                     script->body.size());
  char b64[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  EXPECT_EQ(core::asset_csp_hash("launcher.js"), std::string("'sha256-") + b64 + "'");
}

}  // namespace
}  // namespace kavlo
