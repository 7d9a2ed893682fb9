#pragma once

// Runs the real kavlo-local in its token modes the way the shell does, from a copy of the
// runtime whose _internal/desktop-site names the test's site, with a state folder of the test's
// own, no Secret Service (the session is kept in the file) and the scripted browser.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime_session.hpp"
#include "support/http.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local {

namespace fs = std::filesystem;
using Environment = std::vector<std::pair<std::string, std::string>>;

struct TokenRun {
  int status = -1;
  std::string out;
  std::string err;
};

struct RunningRuntime {
  support::Child child;
  support::UniqueFd out;
  support::UniqueFd err;
};

class CloudLoginTest : public testing::Test {
 protected:
  CloudLoginTest();
  ~CloudLoginTest() override;

  fs::path runtime_folder() const { return m_dir.path() / "runtime"; }
  fs::path state_folder() const { return m_dir.path() / "state" / "kavlo"; }
  fs::path session_file() const { return state_folder() / "cloud-session.json"; }
  static fs::path browser_path();

  // Writes the site address file beside the runtime.
  void set_site(const std::string& address);
  // Puts a refresh token for `site` in the session file, as an earlier run would have.
  void keep_session(const std::string& site, const std::string& refresh_token);

  // Runs the runtime to its end with `arguments`, its environment changed by `environment`.
  TokenRun run_runtime(const std::vector<std::string>& arguments,
                       const Environment& environment = {});
  RunningRuntime start_runtime(const std::vector<std::string>& arguments,
                               const Environment& environment = {});
  TokenRun finish(RunningRuntime& running);

  // What the scripted browser did, one line per step, across all runs of the test.
  std::vector<std::string> browser_log() const;
  // The redirect address and state in the authorization address the browser was given,
  // once it has been given one.
  std::string wait_for_redirect_uri();
  std::string redirect_state() const { return m_state; }

  // An http address on 127.0.0.1 that refuses connections for the whole test.
  std::string closed_address() const;
  // A $PATH in which xdg-open is the scripted browser.
  std::string handler_path() const;

  support::HttpResponse http_get(const std::string& url);

 private:
  support::TempDir m_dir;
  int m_closed_socket = -1;
  int m_closed_port = 0;
  std::string m_state;
};

}  // namespace kavlo_local
