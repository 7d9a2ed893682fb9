#pragma once

// A real kavlo-cloud-dev for tests: started on 127.0.0.1 port 0 with a data folder, its
// address read from its first line, and the browser's (oauth_browser.hpp) and the app's side of
// an OAuth sign-in done over HTTP, as a user in a browser and the runtime would.
//
// The including target defines KAVLO_CLOUD_DEV_PATH as the path of the built program:
//   target_compile_definitions(t PRIVATE KAVLO_CLOUD_DEV_PATH="$<TARGET_FILE:kavlo-cloud-dev>")

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "oauth_browser.hpp"
#include "read_line.hpp"
#include "support/http.hpp"
#include "support/process.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

#ifndef KAVLO_CLOUD_DEV_PATH
#error "Define KAVLO_CLOUD_DEV_PATH as the path of kavlo-cloud-dev for this test target."
#endif

namespace support::testing {

struct CloudTokens {
  std::string access_token;
  std::string refresh_token;
  long expires_in = 0;
};

// One kavlo-cloud-dev process. The destructor ends it (SIGTERM, then SIGKILL).
class CloudDevService {
 public:
  static constexpr const char* kProgram = KAVLO_CLOUD_DEV_PATH;
  // The redirect a test sign-in names; nothing listens there, the redirect is never followed.
  static constexpr const char* kRedirectUri = "http://127.0.0.1:9/callback";

  CloudDevService() = default;
  CloudDevService(const CloudDevService&) = delete;
  CloudDevService& operator=(const CloudDevService&) = delete;
  ~CloudDevService() { kill(); }

  // Starts the service on 127.0.0.1:0 with the data folder (made when missing) and any further
  // arguments (--token-lifetime 2, --cert …), and waits for its address line.
  support::Status start(const std::filesystem::path& data, std::vector<std::string> arguments = {},
                        std::string extra_ca_bundle = "") {
    kill();
    m_extra_ca_bundle = std::move(extra_ca_bundle);
    support::SpawnOptions options;
    options.argv = {kProgram, "--data", data.string(), "--listen", "127.0.0.1:0"};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.in = support::Stdio::kNull;
    options.out = support::Stdio::kPipe;
    options.err = support::Stdio::kPipe;
    auto child = support::spawn(options);
    if (!child) return child.failure();
    m_child.emplace(std::move(*child));
    m_out = m_child->take_stdout();
    m_errors = std::make_shared<Errors>();
    m_error_reader = std::thread([fd = m_child->take_stderr(), errors = m_errors]() mutable {
      char buffer[4096];
      for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got <= 0) break;
        std::lock_guard lock(errors->mutex);
        errors->text.append(buffer, static_cast<std::size_t>(got));
      }
    });
    // Generous: the first start hashes passwords and fills the store, slowly under sanitizers.
    std::string line = read_line(m_out.get(), std::chrono::seconds(90));
    const std::string prefix = "kavlo-cloud-dev: ";
    if (line.rfind(prefix, 0) != 0) {
      kill();
      return support::fail("kavlo-cloud-dev did not announce its address: " + line + " " +
                           error_output());
    }
    m_address = line.substr(prefix.size());
    auto client = support::HttpClient::create(support::Proxy::kNone, m_extra_ca_bundle);
    if (!client) return client.failure();
    m_http = std::move(*client);
    return {};
  }

  // "http://127.0.0.1:<port>/".
  const std::string& address() const { return m_address; }
  // The address joined with a path ("/fonts/abc") and query.
  std::string url(const std::string& path) const {
    return m_address.substr(0, m_address.size() - 1) + path;
  }
  support::HttpClient& http() { return *m_http; }
  pid_t pid() const { return m_child ? m_child->pid() : -1; }

  // Everything it wrote to standard error so far.
  std::string error_output() const {
    if (!m_errors) return {};
    std::lock_guard lock(m_errors->mutex);
    return m_errors->text;
  }

  // The password the first start gave "designer", from its standard error. The service writes
  // it before it announces its address, but the reader of that stream may not have taken it
  // yet, so it is waited for, at most `wait`.
  std::optional<std::string> initial_password(
      std::chrono::milliseconds wait = std::chrono::seconds(30)) const {
    const std::string marker = "\"designer\" with the password ";
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const std::string text = error_output();
      if (std::size_t at = text.find(marker); at != std::string::npos) {
        at += marker.size();
        if (std::size_t end = text.find(' ', at); end != std::string::npos) {
          return text.substr(at, end - at);
        }
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Sends SIGTERM and waits up to `timeout` for the exit status.
  std::optional<int> stop(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    if (!m_child) return std::nullopt;
    std::optional<int> status;
    if (!m_child->exited()) ::kill(m_child->pid(), SIGTERM);
    if (m_child->wait_for(timeout)) {
      auto waited = m_child->try_wait();
      if (waited && *waited) status = **waited;
    }
    kill();
    return status;
  }

  // SIGKILL: the process ends at once, mid-request if need be.
  void kill() {
    if (m_child && !m_child->exited()) m_child->kill_and_reap();
    if (m_error_reader.joinable()) m_error_reader.join();
    m_child.reset();
    m_out = {};
  }

  // Stores a user's password with `kavlo-cloud-dev --data DIR --add-user NAME`, the password
  // on standard input.
  static support::Status add_user(const std::filesystem::path& data, const std::string& name,
                                  const std::string& password) {
    support::SpawnOptions options;
    options.argv = {kProgram, "--data", data.string(), "--add-user", name};
    options.in = support::Stdio::kPipe;
    options.out = support::Stdio::kNull;
    options.err = support::Stdio::kNull;
    auto child = support::spawn(options);
    if (!child) return child.failure();
    std::string line = password + "\n";
    if (::write(child->stdin_pipe().get(), line.data(), line.size()) !=
        static_cast<ssize_t>(line.size())) {
      child->kill_and_reap();
      return support::fail("Could not write the password.");
    }
    child->stdin_pipe().reset();
    auto status = child->wait();
    if (!status) return status.failure();
    if (*status != 0) return support::fail("--add-user exited with " + std::to_string(*status));
    return {};
  }

  // The browser's and the app's side of a sign-in: the authorization page, its form, and the
  // code exchanged for tokens.
  support::Result<CloudTokens> sign_in(const std::string& user, const std::string& password) {
    Pkce pkce = make_pkce();
    std::string state = oauth_browser_detail::random_url_safe(16);
    auto location =
        sign_in_in_browser(authorize_url(m_address, kRedirectUri, state, pkce.challenge), user,
                           password, "sign_in", m_extra_ca_bundle);
    if (!location) return location.failure();
    auto callback = query_of(*location);
    if (callback["state"] != state || callback["code"].empty()) {
      return support::fail("The callback carries no code for this state: " + *location);
    }
    auto answer = post_form("/oauth/token", {{"grant_type", "authorization_code"},
                                             {"code", callback["code"]},
                                             {"redirect_uri", kRedirectUri},
                                             {"client_id", "kavlo-desktop"},
                                             {"code_verifier", pkce.verifier}});
    if (!answer) return answer.failure();
    return tokens_of(*answer);
  }

  support::Result<std::string> access_token_for(const std::string& user,
                                                const std::string& password) {
    auto tokens = sign_in(user, password);
    if (!tokens) return tokens.failure();
    return tokens->access_token;
  }

  // The refresh grant.
  support::Result<CloudTokens> refresh(const std::string& refresh_token) {
    auto answer = post_form("/oauth/token", {{"grant_type", "refresh_token"},
                                             {"refresh_token", refresh_token},
                                             {"client_id", "kavlo-desktop"}});
    if (!answer) return answer.failure();
    return tokens_of(*answer);
  }

  support::Result<support::HttpResponse> post_form(
      const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) {
    return m_http->send({"POST",
                         url(path),
                         {{"Content-Type", "application/x-www-form-urlencoded"}},
                         support::form_encode(fields)});
  }

  // A call with the bearer token, as the shell makes it.
  support::Result<support::HttpResponse> call(const std::string& method, const std::string& path,
                                              const std::string& token, std::string body = "",
                                              support::Headers headers = {}) {
    headers.push_back({"Authorization", "Bearer kavlo_cloud_" + token});
    return m_http->send({method, url(path), std::move(headers), std::move(body)});
  }

 private:
  struct Errors {
    std::mutex mutex;
    std::string text;
  };

  static support::Result<CloudTokens> tokens_of(const support::HttpResponse& answer) {
    auto body = nlohmann::json::parse(answer.body, nullptr, false);
    if (answer.status != 200 || !body.is_object() || !body.contains("access_token")) {
      return support::fail("The token endpoint answered " + std::to_string(answer.status) + ": " +
                           answer.body);
    }
    return CloudTokens{body["access_token"].get<std::string>(),
                       body.value("refresh_token", std::string()), body.value("expires_in", 0L)};
  }

  std::optional<support::Child> m_child;
  support::UniqueFd m_out;
  std::shared_ptr<Errors> m_errors;
  std::thread m_error_reader;
  std::string m_address;
  std::string m_extra_ca_bundle;
  std::shared_ptr<support::HttpClient> m_http;
};

}  // namespace support::testing
