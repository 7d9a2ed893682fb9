#pragma once

// Keys and signatures made by the minisign tool itself, so that our reader is checked against
// a real peer rather than against our own idea of the format.

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace kavlo {

inline std::string base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

// A key pair in its own folder; the secret key has no password.
class MinisignKey {
 public:
  MinisignKey() : m_dir(*support::TempDir::create("kavlo-minisign-")) {
    run({KAVLO_TEST_MINISIGN, "-G", "-W", "-p", pub_path(), "-s", sec_path()});
  }

  // The public-key file as the tool wrote it, and as one Base64 text (the configured form).
  std::string public_key() const { return *support::read_file(pub_path()); }
  std::string public_key_base64() const { return base64(public_key()); }

  enum class Form { kPrehashed, kLegacy };

  // The signature file the tool writes for `data` with this trusted comment.
  std::string sign(const std::string& data, const std::string& trusted_comment,
                   Form form = Form::kPrehashed) const {
    const auto file = m_dir.path() / "signed";
    const auto sig = m_dir.path() / "signed.minisig";
    EXPECT_TRUE(support::write_file(file, data));
    std::vector<std::string> argv = {
        KAVLO_TEST_MINISIGN, "-S", "-s",         sec_path(), "-m",
        file.string(),       "-x", sig.string(), "-t",       trusted_comment};
    if (form == Form::kLegacy) argv.push_back("-l");
    run(argv);
    return *support::read_file(sig);
  }

 private:
  std::string pub_path() const { return (m_dir.path() / "key.pub").string(); }
  std::string sec_path() const { return (m_dir.path() / "key.sec").string(); }

  static void run(const std::vector<std::string>& argv) {
    auto output = support::run_captured(argv);
    ASSERT_TRUE(output) << output.error();
    ASSERT_EQ(output->status, 0) << output->err;
  }

  support::TempDir m_dir;
};

}  // namespace kavlo
