#include "cloud_login/cloud_login.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cloud_login/browser.hpp"
#include "cloud_login/callback.hpp"
#include "cloud_login/pkce.hpp"
#include "cloud_login/site.hpp"
#include "cloud_login/token_endpoint.hpp"
#include "cloud_login/token_store.hpp"
#include "support/url.hpp"

namespace kavlo_local::cloud_login {

namespace {

using Clock = std::chrono::steady_clock;
using token_endpoint::Tokens;

// How often the wait for the browser looks whether the browser program gave up.
constexpr auto kBrowserCheck = std::chrono::milliseconds(250);
constexpr std::size_t kStateBytes = 32;

// A new refresh token that cannot be kept costs the user a sign-in next time, but this run
// has its access token, so that is said and the run goes on.
void keep(token_store::Store& store, const site::Site& site, const Tokens& tokens) {
  if (auto saved = store.save(site.key, tokens.refresh_token); !saved) {
    std::fprintf(stderr, "The cloud sign-in could not be kept: %s\n", saved.error().c_str());
  }
}

// Trades the kept refresh token for new tokens: the access token, or nothing when none is kept
// or the service no longer takes it.
support::Result<std::optional<std::string>> use_kept(const Setup& setup, const site::Site& site,
                                                     token_store::Store& store) {
  auto lock = token_store::Lock::take(setup.state_folder);
  if (!lock) return lock.failure();
  auto kept = store.load(site.key);
  if (!kept) return kept.failure();
  if (!*kept) return std::optional<std::string>();
  auto answer = token_endpoint::refresh(site, **kept);
  if (!answer) return answer.failure();
  if (!*answer) {
    if (auto forgotten = store.forget(site.key); !forgotten) {
      return forgotten.failure();
    }
    return std::optional<std::string>();
  }
  keep(store, site, **answer);
  return std::optional<std::string>((*answer)->access_token);
}

support::Result<std::unique_ptr<token_store::Store>> open_store(const Setup& setup) {
  return token_store::open(setup.state_folder, setup.keyring_probe);
}

std::string authorization_address(const site::Site& site, const std::string& redirect_uri,
                                  const std::string& state, const std::string& challenge) {
  return site::address(site, "/oauth/authorize",
                       support::form_encode({{"response_type", "code"},
                                             {"client_id", token_endpoint::kClientId},
                                             {"redirect_uri", redirect_uri},
                                             {"state", state},
                                             {"code_challenge", challenge},
                                             {"code_challenge_method", "S256"}}));
}

// Signs in through the browser: the user confirms on the site's page, which sends the browser
// back to the loopback callback with a code.
support::Result<std::string> sign_in_in_browser(const Setup& setup, const site::Site& site,
                                                token_store::Store& store) {
  const pkce::Proof proof = pkce::make();
  const std::string state = pkce::random_text(kStateBytes);
  // Written by the callback's thread before it reports its outcome, read after.
  std::string access_token;
  auto callback = callback::Callback::start(
      state, [&](const std::string& code, const std::string& redirect_uri) -> support::Status {
        auto answer = token_endpoint::redeem_code(site, code, proof.verifier, redirect_uri);
        if (!answer) return answer.failure();
        if (!*answer) return support::fail("The site did not accept the sign-in. Try again.");
        auto lock = token_store::Lock::take(setup.state_folder);
        if (lock) {
          keep(store, site, **answer);
        } else {
          std::fprintf(stderr, "The cloud sign-in could not be kept: %s\n", lock.error().c_str());
        }
        access_token = (*answer)->access_token;
        return {};
      });
  if (!callback) return callback.failure();

  auto browser = browser::open(
      authorization_address(site, (*callback)->redirect_uri(), state, proof.challenge));
  if (!browser) return browser.failure();
  bool browser_running = true;
  const auto deadline = Clock::now() + setup.login_limit;
  for (;;) {
    if (auto outcome = (*callback)->wait_until(std::min(deadline, Clock::now() + kBrowserCheck))) {
      if (!*outcome) return outcome->failure();
      return access_token;
    }
    if (Clock::now() >= deadline) return support::fail(kNotCompleted);
    // A desktop without a browser makes xdg-open fail at once; the user learns it now rather
    // than after the whole wait.
    if (browser_running) {
      auto ended = browser->try_wait();
      if (ended && *ended) {
        browser_running = false;
        if (**ended != 0) {
          return support::fail("Could not open a web browser: " + browser::program_name() +
                               " ended with status " + std::to_string(**ended) + ".");
        }
      }
    }
  }
}

}  // namespace

support::Result<Setup> setup(const std::filesystem::path& runtime_folder) {
  auto state = token_store::state_folder();
  if (!state) return state.failure();
  Setup setup{runtime_folder, *state};
  if (const char* limit = std::getenv(kLimitVariable); limit && *limit) {
    int seconds = 0;
    auto [end, error] = std::from_chars(limit, limit + std::strlen(limit), seconds);
    if (error == std::errc() && *end == '\0' && seconds > 0) {
      setup.login_limit = std::chrono::seconds(seconds);
    }
  }
  return setup;
}

support::Result<std::string> login(const Setup& setup) {
  auto site = site::read(setup.runtime_folder);
  if (!site) return site.failure();
  auto store = open_store(setup);
  if (!store) return store.failure();
  auto kept = use_kept(setup, *site, **store);
  if (!kept) return kept.failure();
  if (*kept) return **kept;
  return sign_in_in_browser(setup, *site, **store);
}

support::Result<std::optional<std::string>> refresh(const Setup& setup) {
  auto site = site::read(setup.runtime_folder);
  if (!site) return site.failure();
  auto store = open_store(setup);
  if (!store) return store.failure();
  return use_kept(setup, *site, **store);
}

support::Status logout(const Setup& setup) {
  auto site = site::read(setup.runtime_folder);
  if (!site) return site.failure();
  auto store = open_store(setup);
  if (!store) return store.failure();
  auto lock = token_store::Lock::take(setup.state_folder);
  if (!lock) return lock.failure();
  auto kept = (*store)->load(site->key);
  if (!kept) return kept.failure();
  if (!*kept) return {};
  // Forgotten whatever the service says: this computer must not sign the user in again.
  const support::Status revoked = token_endpoint::revoke(*site, **kept);
  if (auto forgotten = (*store)->forget(site->key); !forgotten) {
    return forgotten.failure();
  }
  if (!revoked) {
    return support::fail("Signed out on this computer, but the cloud service could not be told: " +
                         revoked.error());
  }
  return {};
}

}  // namespace kavlo_local::cloud_login
