#pragma once

// A real kavlo-cloud-dev for tests: started on 127.0.0.1 port 0 with a data folder, its
// address read from its first line, and the browser's and the app's side of an OAuth sign-in
// done over HTTP, as a user in a browser and the runtime would.
//
// The including target defines KAVLO_CLOUD_DEV_PATH as the path of the built program:
//   target_compile_definitions(t PRIVATE KAVLO_CLOUD_DEV_PATH="$<TARGET_FILE:kavlo-cloud-dev>")

#include <poll.h>
#include <signal.h>
#include <sodium.h>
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

#include "support/http.hpp"
#include "support/process.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

#ifndef KAVLO_CLOUD_DEV_PATH
#error "Define KAVLO_CLOUD_DEV_PATH as the path of kavlo-cloud-dev for this test target."
#endif

namespace kavlo_test {

namespace cloud_dev_detail {

inline std::string random_url_safe(std::size_t bytes) {
  if (sodium_init() < 0) return {};
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string text(sodium_base64_ENCODED_LEN(raw.size(), kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                    raw.size(), kVariant);
  text.resize(text.find('\0'));
  return text;
}

inline std::string html_unescape(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    for (std::size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + 1)) {
      text.replace(at, std::string(entity).size(), plain);
    }
  }
  return text;
}

// The double-quoted attribute `name` of one tag's text.
inline std::optional<std::string> attribute(const std::string& tag, const std::string& name) {
  std::string key = " " + name + "=\"";
  std::size_t start = tag.find(key);
  if (start == std::string::npos) return std::nullopt;
  start += key.size();
  std::size_t end = tag.find('"', start);
  if (end == std::string::npos) return std::nullopt;
  return html_unescape(tag.substr(start, end - start));
}

// Every <input type="hidden"> of the page, by name.
inline std::vector<std::pair<std::string, std::string>> hidden_fields(const std::string& page) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (std::size_t at = page.find("<input"); at != std::string::npos;
       at = page.find("<input", at + 1)) {
    std::string tag = page.substr(at, page.find('>', at) - at);
    if (attribute(tag, "type") != "hidden") continue;
    auto name = attribute(tag, "name");
    if (name) fields.emplace_back(*name, attribute(tag, "value").value_or(""));
  }
  return fields;
}

inline std::string percent_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace cloud_dev_detail

// A PKCE verifier and its S256 challenge (RFC 7636).
struct Pkce {
  std::string verifier;
  std::string challenge;
};

inline Pkce make_pkce() {
  Pkce pkce{cloud_dev_detail::random_url_safe(32), {}};
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(pkce.verifier.data()),
                     pkce.verifier.size());
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string text(sodium_base64_ENCODED_LEN(sizeof digest, kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), digest, sizeof digest, kVariant);
  text.resize(text.find('\0'));
  pkce.challenge = text;
  return pkce;
}

// The query pairs of a URL (the callback the browser was sent to), decoded.
inline std::map<std::string, std::string> query_of(const std::string& url) {
  std::map<std::string, std::string> fields;
  std::size_t question = url.find('?');
  if (question == std::string::npos) return fields;
  std::string query = url.substr(question + 1, url.find('#') - question - 1);
  for (std::size_t start = 0; start <= query.size();) {
    std::size_t end = std::min(query.find('&', start), query.size());
    std::string pair = query.substr(start, end - start);
    std::size_t equals = pair.find('=');
    if (!pair.empty()) {
      fields[cloud_dev_detail::percent_decode(pair.substr(0, equals))] =
          equals == std::string::npos ? ""
                                      : cloud_dev_detail::percent_decode(pair.substr(equals + 1));
    }
    start = end + 1;
  }
  return fields;
}

// The authorization page's address for the desktop client.
inline std::string authorize_url(const std::string& address, const std::string& redirect_uri,
                                 const std::string& state, const std::string& challenge) {
  return address + "oauth/authorize?" +
         support::form_encode({{"response_type", "code"},
                               {"client_id", "kavlo-desktop"},
                               {"redirect_uri", redirect_uri},
                               {"state", state},
                               {"code_challenge", challenge},
                               {"code_challenge_method", "S256"}});
}

// What a user does in the browser: opens the authorization page at `url`, fills in the user
// name and password, and presses the button whose action is `action` ("sign_in" or "cancel").
// The result is where the service then sends the browser (the app's callback with a code or an
// error, and the state). The error is "Wrong user name or password." when the page says so, or
// says what else went wrong. Redirects are not followed: the Location is the answer.
inline support::Result<std::string> sign_in_in_browser(const std::string& url,
                                                       const std::string& user,
                                                       const std::string& password,
                                                       const std::string& action = "sign_in",
                                                       const std::string& extra_ca_bundle = "") {
  auto client = support::HttpClient::create(support::Proxy::none, extra_ca_bundle);
  if (!client) return support::fail(client.error());
  auto page = (*client)->send({"GET", url, {}, ""});
  if (!page) return support::fail(page.error());
  if (page->status != 200) {
    return support::fail("The authorization page answered " + std::to_string(page->status));
  }
  auto form_start = page->body.find("<form");
  if (form_start == std::string::npos) return support::fail("The page has no sign-in form.");
  std::string form_tag =
      page->body.substr(form_start, page->body.find('>', form_start) - form_start);
  auto action_path = cloud_dev_detail::attribute(form_tag, "action").value_or("");
  auto base = support::parse_url(url);
  if (!base) return support::fail(base.error());
  auto target = support::resolve(*base, action_path);
  if (!target) return support::fail(target.error());

  auto fields = cloud_dev_detail::hidden_fields(page->body);
  fields.emplace_back("username", user);
  fields.emplace_back("password", password);
  fields.emplace_back("action", action);
  auto answer = (*client)->send({"POST",
                                 support::to_string(*target),
                                 {{"Content-Type", "application/x-www-form-urlencoded"}},
                                 support::form_encode(fields)});
  if (!answer) return support::fail(answer.error());
  if (answer->status == 200 &&
      answer->body.find("Wrong user name or password.") != std::string::npos) {
    return support::fail("Wrong user name or password.");
  }
  auto location = support::find_header(answer->headers, "location");
  if (answer->status != 302 || !location) {
    return support::fail("The sign-in answered " + std::to_string(answer->status) +
                         " without a redirect.");
  }
  return *location;
}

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
    options.in = support::Stdio::null;
    options.out = support::Stdio::pipe;
    options.err = support::Stdio::pipe;
    auto child = support::spawn(options);
    if (!child) return support::fail(child.error());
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
    std::string line = read_line(m_out.get());
    const std::string prefix = "kavlo-cloud-dev: ";
    if (line.rfind(prefix, 0) != 0) {
      kill();
      return support::fail("kavlo-cloud-dev did not announce its address: " + line + " " +
                           error_output());
    }
    m_address = line.substr(prefix.size());
    auto client = support::HttpClient::create(support::Proxy::none, m_extra_ca_bundle);
    if (!client) return support::fail(client.error());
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

  // The password the first start gave "designer", from its standard error.
  std::optional<std::string> initial_password() const {
    const std::string marker = "\"designer\" with the password ";
    std::string text = error_output();
    std::size_t at = text.find(marker);
    if (at == std::string::npos) return std::nullopt;
    at += marker.size();
    return text.substr(at, text.find(' ', at) - at);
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
    options.in = support::Stdio::pipe;
    options.out = support::Stdio::null;
    options.err = support::Stdio::null;
    auto child = support::spawn(options);
    if (!child) return support::fail(child.error());
    std::string line = password + "\n";
    if (::write(child->stdin_pipe().get(), line.data(), line.size()) !=
        static_cast<ssize_t>(line.size())) {
      child->kill_and_reap();
      return support::fail("Could not write the password.");
    }
    child->stdin_pipe().reset();
    auto status = child->wait();
    if (!status) return support::fail(status.error());
    if (*status != 0) return support::fail("--add-user exited with " + std::to_string(*status));
    return {};
  }

  // The browser's and the app's side of a sign-in: the authorization page, its form, and the
  // code exchanged for tokens.
  support::Result<CloudTokens> sign_in(const std::string& user, const std::string& password) {
    Pkce pkce = make_pkce();
    std::string state = cloud_dev_detail::random_url_safe(16);
    auto location =
        sign_in_in_browser(authorize_url(m_address, kRedirectUri, state, pkce.challenge), user,
                           password, "sign_in", m_extra_ca_bundle);
    if (!location) return support::fail(location.error());
    auto callback = query_of(*location);
    if (callback["state"] != state || callback["code"].empty()) {
      return support::fail("The callback carries no code for this state: " + *location);
    }
    auto answer = post_form("/oauth/token", {{"grant_type", "authorization_code"},
                                             {"code", callback["code"]},
                                             {"redirect_uri", kRedirectUri},
                                             {"client_id", "kavlo-desktop"},
                                             {"code_verifier", pkce.verifier}});
    if (!answer) return support::fail(answer.error());
    return tokens_of(*answer);
  }

  support::Result<std::string> access_token_for(const std::string& user,
                                                const std::string& password) {
    auto tokens = sign_in(user, password);
    if (!tokens) return support::fail(tokens.error());
    return tokens->access_token;
  }

  // The refresh grant.
  support::Result<CloudTokens> refresh(const std::string& refresh_token) {
    auto answer = post_form("/oauth/token", {{"grant_type", "refresh_token"},
                                             {"refresh_token", refresh_token},
                                             {"client_id", "kavlo-desktop"}});
    if (!answer) return support::fail(answer.error());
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

  // Generous: the first start hashes passwords and fills the store, slowly under sanitizers.
  static std::string read_line(int fd) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      char c = 0;
      if (::read(fd, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }

  std::optional<support::Child> m_child;
  support::UniqueFd m_out;
  std::shared_ptr<Errors> m_errors;
  std::thread m_error_reader;
  std::string m_address;
  std::string m_extra_ca_bundle;
  std::shared_ptr<support::HttpClient> m_http;
};

}  // namespace kavlo_test
