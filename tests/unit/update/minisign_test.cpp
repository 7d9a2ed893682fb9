/*
 * Tests reading minisign public keys and signature files, and verifying a release against them.
 * Two key pairs sign through the test tool: ours, which verification is given, and theirs, a
 * stranger's. Most refusals are made by splitting a good file into lines, changing a line or the
 * bytes in it, and joining it again. The refusal helper then runs read_signature and
 * verify_release in turn and gives the error as text, which the tests compare.
 */
#include "update/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "minisign_tool.hpp"

namespace kavlo::update::minisign {
namespace {

// The length is given because a string built from the literal alone would end at the NUL: 10 bytes
// before it, the NUL itself and 15 after it make 26.
const std::string kArchive = std::string("an archive\0with a NUL byte", 26);

// Expects text whose last line ends with a newline too: "a\nb\n" gives "a" and "b", and empty text
// gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The reverse of lines_of. The last line gets its newline as well, so an empty last element adds a
// blank line to the file.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Decoded bytes are fewer than the Base64 characters, so a buffer of the text's size is enough and
// is cut to the real length afterwards. With no end pointer passed, libsodium reports trailing
// characters as a failure. The check is an EXPECT because GoogleTest's ASSERT macros need a
// function that returns void.
std::string decoded(const std::string& base64) {
  std::string bytes(base64.size(), '\0');
  std::size_t length = 0;
  EXPECT_EQ(
      sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), base64.data(),
                        base64.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
      0);
  bytes.resize(length);
  return bytes;
}

// The signature file with the bytes of its signature line changed by `edit`.
template <typename Edit>
std::string with_signature_bytes(const std::string& file, Edit edit) {
  auto lines = lines_of(file);
  // The second line holds two algorithm bytes, then the key id, then the signature. The other
  // three lines stay as they were signed.
  std::string bytes = decoded(lines[1]);
  edit(bytes);
  lines[1] = kavlo::base64(bytes);
  return joined(lines);
}

class Minisign : public testing::Test {
 protected:
  // The keys are made once and shared by all tests of the suite, which only sign with them and
  // read their public halves.
  static void SetUpTestSuite() {
    ours = new MinisignKey;
    theirs = new MinisignKey;
  }
  static void TearDownTestSuite() {
    delete ours;
    delete theirs;
  }

  static PublicKey our_key() { return *read_public_key_base64(ours->public_key_base64()); }

  // Gives "" when the release is accepted. The "unreadable: " prefix keeps a file that did not
  // parse apart from one that failed verification, so a badly built test file cannot pass for the
  // refusal a test expects.
  static std::string refusal(const std::string& signature_file, const std::string& data = kArchive,
                             const std::string& version = "0.2.0") {
    auto signature = read_signature(signature_file);
    if (!signature) return "unreadable: " + signature.error();
    auto verified = verify_release(our_key(), *signature, data, version);
    return verified ? "" : verified.error();
  }

  static inline MinisignKey* ours = nullptr;
  static inline MinisignKey* theirs = nullptr;
};

TEST_F(Minisign, AcceptsBothFormsTheToolWrites) {
  auto from_text = read_public_key(ours->public_key());
  ASSERT_TRUE(from_text) << from_text.error();
  EXPECT_EQ(from_text->key, our_key().key);
  // The tool names the key by its id in the key file's comment, without leading zeros.
  const std::string id = key_id_text(from_text->key_id);
  // An id such as 00AB12 is looked for as "public key AB12". The newline after it makes the match
  // run to the end of the comment.
  EXPECT_NE(ours->public_key().find("public key " + id.substr(id.find_first_not_of('0')) + "\n"),
            std::string::npos)
      << id;

  for (auto form : {MinisignKey::Form::kPrehashed, MinisignKey::Form::kLegacy}) {
    auto signature = read_signature_base64(
        kavlo::base64(ours->sign(kArchive, "timestamp:1\tversion:0.2.0", form)));
    ASSERT_TRUE(signature) << signature.error();
    EXPECT_EQ(signature->algorithm,
              form == MinisignKey::Form::kLegacy ? Algorithm::kLegacy : Algorithm::kPrehashed);
    EXPECT_EQ(signature->trusted_comment, "timestamp:1\tversion:0.2.0");
    auto verified = verify_release(*from_text, *signature, kArchive, "0.2.0");
    EXPECT_TRUE(verified) << verified.error();
  }
}

TEST_F(Minisign, RefusesWhatWasNotSignedAsItIs) {
  const std::string good = ours->sign(kArchive, "version:0.2.0");
  // The unchanged file has to pass first; otherwise the refusals below could have some other cause
  // than the change under test.
  ASSERT_EQ(refusal(good), "");

  std::string changed = kArchive;
  changed[3] ^= 1;
  EXPECT_EQ(refusal(good, changed), "The signature does not match the file");
  EXPECT_EQ(refusal(ours->sign(kArchive, "version:0.2.0", MinisignKey::Form::kLegacy), changed),
            "The signature does not match the file");

  const std::string foreign = theirs->sign(kArchive, "version:0.2.0");
  EXPECT_EQ(refusal(foreign).rfind("The signature was made with another key (key ID ", 0), 0u)
      << refusal(foreign);

  // Another key's signature wearing our key id still fails on the signature itself.
  const auto our_id = our_key().key_id;
  // The copy starts at byte 2, after the algorithm bytes, and leaves the signature alone. The key
  // id check then passes, and the refusal has to come from verifying against our key.
  std::string disguised = with_signature_bytes(foreign, [&](std::string& bytes) {
    std::copy(our_id.begin(), our_id.end(), bytes.begin() + 2);
  });
  EXPECT_EQ(refusal(disguised), "The signature does not match the file");

  // Our signature with one bit of its key id changed names a key we do not have.
  std::string other_id = with_signature_bytes(good, [](std::string& bytes) { bytes[5] ^= 1; });
  // Byte 5 lies inside the key id, which takes up bytes 2 to 9. The id is compared before the
  // signature, so the message is about the key although the signature bytes are ours.
  EXPECT_EQ(refusal(other_id).rfind("The signature was made with another key", 0), 0u);
}

TEST_F(Minisign, TrustedCommentIsSignedAndNamesTheVersion) {
  auto lines = lines_of(ours->sign(kArchive, "timestamp:1\tversion:0.2.0"));
  lines[2] = "trusted comment: timestamp:1\tversion:0.2.1";
  // The caller asks for 0.2.1, just what the edited comment claims, so the version check would
  // find nothing wrong. Only the signature over the comment gives the change away.
  EXPECT_EQ(refusal(joined(lines), kArchive, "0.2.1"),
            "The signature's trusted comment was changed after signing");

  EXPECT_EQ(refusal(ours->sign(kArchive, "version:0.2.0"), kArchive, "0.2.1"),
            "The signature was made for version 0.2.0, not 0.2.1");
  EXPECT_EQ(refusal(ours->sign(kArchive, "timestamp:1\tfile:kavlo.tar.gz")),
            "The signature does not state the version it was made for");
  // Refused even though the first of the two is the expected version: a match does not end the
  // search.
  EXPECT_EQ(refusal(ours->sign(kArchive, "version:0.2.0 version:0.2.1")),
            "The signature states more than one version");
  // A version that merely begins like the expected one is another version.
  EXPECT_EQ(refusal(ours->sign(kArchive, "version:0.2.0-beta")),
            "The signature was made for version 0.2.0-beta, not 0.2.0");
}

TEST_F(Minisign, ReadersRefuseMalformedFiles) {
  const auto key = lines_of(ours->public_key());
  const auto sig = lines_of(ours->sign(kArchive, "version:0.2.0"));
  const std::string key_bytes = decoded(key[1]);
  const std::string sig_bytes = decoded(sig[1]);

  // Most entries differ from a good key in one respect. Cutting 19 characters removes "untrusted
  // comment: ", so only the label changes. Dropping four Base64 characters or adding "AAAA" keeps
  // the encoding valid but makes the key three bytes too short or too long. "ED" is the mark of a
  // prehashed signature, not of a key.
  const std::vector<std::string> bad_keys = {
      "",
      key[0] + "\n",
      key[1] + "\n",
      joined({key[0], key[1], ""}),
      joined({"comment: " + key[0].substr(19), key[1]}),
      joined({key[0], key[1] + "="}),
      joined({key[0], key[1].substr(0, key[1].size() - 4)}),
      joined({key[0], key[1] + "AAAA"}),
      joined({key[0], kavlo::base64("ED" + key_bytes.substr(2))}),
      joined({key[0], " " + key[1]}),
  };
  for (const auto& text : bad_keys) {
    EXPECT_FALSE(read_public_key(text)) << text;
  }
  // The cut removes just the final newline, which a key file may lack.
  EXPECT_TRUE(
      read_public_key(joined({key[0], key[1]}).substr(0, key[0].size() + key[1].size() + 1)));
  EXPECT_FALSE(read_public_key_base64(ours->public_key_base64() + "!"));
  EXPECT_FALSE(read_public_key_base64("not base64"));

  // These break the number of lines, their order, the label of the trusted comment, the algorithm
  // mark and the decoded lengths. The last but one puts the signature line where the shorter
  // signature over the comment belongs.
  const std::vector<std::string> bad_signatures = {
      joined({sig[0], sig[1], sig[2]}),
      joined({sig[0], sig[1], sig[2], sig[3], sig[3]}),
      joined({sig[1], sig[0], sig[2], sig[3]}),
      joined({sig[0], sig[1], "untrusted comment: x", sig[3]}),
      joined({sig[0], kavlo::base64("Ex" + sig_bytes.substr(2)), sig[2], sig[3]}),
      joined({sig[0], kavlo::base64(sig_bytes.substr(1)), sig[2], sig[3]}),
      joined({sig[0], sig[1], sig[2], sig[3].substr(4)}),
      joined({sig[0], sig[1], sig[2], sig[1]}),
      std::string(20000, 'A'),
  };
  for (const auto& text : bad_signatures) {
    EXPECT_FALSE(read_signature(text)) << text;
  }
}

}  // namespace
}  // namespace kavlo::update::minisign
