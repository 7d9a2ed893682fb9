/*
 * Checks the proof used in a sign-in, a random verifier and the challenge derived from it, first
 * against a published example and then on fresh values.
 */
#include "cloud_login/pkce.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/base64.hpp"

namespace kavlo_local::pkce {
namespace {

TEST(Pkce, MatchesTheExampleOfItsStandard) {
  // RFC 7636, appendix B: the verifier from its 32 octets, and its S256 challenge.
  const unsigned char octets[] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                  125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                  191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
  const std::string verifier = support::base64::encode_url(
      std::string_view(reinterpret_cast<const char*>(octets), sizeof octets));
  EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(challenge_for(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, MakesUnpredictableVerifiersOfTheRightForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const Proof proof = make();
    // 32 octets are 256 bits, which at six bits a character take 43 characters of Base64 without
    // padding.
    EXPECT_EQ(proof.verifier.size(), 43u);
    EXPECT_EQ(proof.verifier.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << proof.verifier;
    // The challenge must belong to the verifier it is returned with.
    EXPECT_EQ(proof.challenge, challenge_for(proof.verifier));
    seen.insert(proof.verifier);
  }
  // The set drops repeats, so 50 entries mean that no two verifiers were equal.
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace kavlo_local::pkce
