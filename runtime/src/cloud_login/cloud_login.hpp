#pragma once

// The runtime's two token runs for the shell's cloud projects:
//   --cloud-login    signs in (with the stored refresh token, else in the browser) and gives
//                    an access token;
//   --cloud-refresh  gives a fresh access token from the stored refresh token, or nothing when
//                    nobody is signed in;
//   --cloud-logout   ends the sign-in: the service revokes the stored refresh token, and it is
//                    forgotten here.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace kavlo_local::cloud_login {

inline constexpr const char* kNotCompleted = "Sign-in was not completed in the browser.";
// Tests shorten the wait for the browser with this variable (whole seconds).
inline constexpr const char* kLimitVariable = "KAVLO_CLOUD_LOGIN_SECONDS";

struct Setup {
  std::filesystem::path runtime_folder;  // holds _internal/desktop-site
  std::filesystem::path state_folder;    // the session file and the lock
  std::chrono::seconds login_limit{300};
  std::chrono::milliseconds keyring_probe{5000};
};

// The setup of this process: the state folder of the user, the limit from kLimitVariable.
support::Result<Setup> setup(const std::filesystem::path& runtime_folder);

// The access token (64 hexadecimal digits).
support::Result<std::string> login(const Setup& setup);

// A fresh access token, or nothing when no refresh token is kept for the site or the service
// no longer accepts it (it is forgotten then).
support::Result<std::optional<std::string>> refresh(const Setup& setup);

// Forgets the refresh token kept for the site, after asking the service to end its grant. It
// is forgotten even when the service cannot be told, and the failure says so.
support::Status logout(const Setup& setup);

}  // namespace kavlo_local::cloud_login
