#pragma once

// A loopback stand-in for the cloud service: it answers the paths the shell relies on, refuses
// calls without the expected bearer token, records every request with its headers, and can be
// told to misbehave per path (any status, content type or header, a body cut short, an answer
// held back until the test lets it go).

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "raw_http_server.hpp"

namespace kavlo {

struct CloudAnswer {
  int status = 200;
  std::vector<std::string> header_lines;  // "Name: value", sent as given
  std::string body;
  bool cut_short = false;  // announce the body's length, send half of it and hang up
};

// The projects every test account holds: one owned, one to view only.
inline const std::string kProjectList =
    R"({"projects":[{"uid":"p-one","name":"One","access":"owner"},)"
    R"({"uid":"p_two","name":"Two","access":"view"}]})";

class CloudService {
 public:
  CloudService() : m_server([this](const support::testing::RawRequest& r) { return answer(r); }) {}

  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_server.port()); }

  // Only calls bearing this token are served; the others get 401.
  void expect_token(std::string token) {
    std::lock_guard lock(m_mutex);
    m_token = std::move(token);
  }

  // How the service answers a path (without query) from now on.
  void on(const std::string& path, CloudAnswer answer) {
    std::lock_guard lock(m_mutex);
    m_answers[path] = std::move(answer);
  }

  // Answers to this path wait until release() is called.
  void hold(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_held = path;
  }
  void release() {
    std::lock_guard lock(m_mutex);
    m_held.reset();
    m_changed.notify_all();
  }
  // Waits until `count` requests are held back.
  void wait_for_held(int count) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_waiting >= count; });
  }

  struct Request {
    std::string method;
    std::string target;                                        // path and query
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;

    std::optional<std::string> header(const std::string& name) const {
      for (const auto& [key, value] : headers) {
        if (key == name) return value;
      }
      return std::nullopt;
    }
    std::vector<std::string> header_names() const {
      std::vector<std::string> names;
      for (const auto& header : headers) names.push_back(header.first);
      return names;
    }
  };

  // How many websocket connections the cable accepted.
  int cable_connections() {
    std::lock_guard lock(m_mutex);
    return m_cable_connections;
  }

  std::vector<Request> requests() {
    std::vector<Request> out;
    for (const auto& raw : m_server.requests()) out.push_back(parse(raw));
    return out;
  }

 private:
  static Request parse(const support::testing::RawRequest& raw) {
    Request request;
    const std::string& line = raw.request_line;
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first + 1);
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    request.headers = raw.headers;
    request.body = raw.body;
    return request;
  }

  support::testing::RawReply answer(const support::testing::RawRequest& raw) {
    Request request = parse(raw);
    const std::string path = request.target.substr(0, request.target.find('?'));
    std::unique_lock lock(m_mutex);
    if (m_held == path) {
      ++m_waiting;
      m_changed.notify_all();
      m_changed.wait(lock, [&] { return m_held != path; });
      --m_waiting;
    }
    // The page opens the cable itself, without a token, as a browser opens any websocket.
    if (path == "/cable" && request.header("upgrade") == "websocket") {
      ++m_cable_connections;
      return {
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Accept: " +
          accept_key(request.header("sec-websocket-key").value_or("")) + "\r\n\r\n"};
    }
    if (request.header("authorization") != "Bearer kavlo_cloud_" + m_token) {
      return {support::testing::raw_response(401, {"Content-Type: application/json"},
                                             R"({"error":"unauthorized"})")};
    }
    CloudAnswer chosen = contract(path);
    if (auto it = m_answers.find(path); it != m_answers.end()) chosen = it->second;
    lock.unlock();
    if (chosen.cut_short) {
      std::string bytes =
          support::testing::raw_response(chosen.status, chosen.header_lines, chosen.body);
      bytes.resize(bytes.size() - chosen.body.size() / 2);
      return {bytes, true};
    }
    return {support::testing::raw_response(chosen.status, chosen.header_lines, chosen.body)};
  }

  static std::string accept_key(const std::string& key) {
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return reinterpret_cast<const char*>(encoded);
  }

  // What the real service answers on the paths the shell calls itself.
  static CloudAnswer contract(const std::string& path) {
    if (path == "/desktop/client/fonts") {
      return {200, {"Content-Type: application/json; charset=utf-8"}, kProjectList};
    }
    if (path == "/desktop/client/export") {
      return {200, {"Content-Type: application/octet-stream"}, "wOF2 exported font"};
    }
    if (path == "/desktop/client/image") return {200, {"Content-Type: image/png"}, "PNG bytes"};
    return {404, {"Content-Type: application/json"}, R"({"error":"not found"})"};
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_token;
  std::map<std::string, CloudAnswer> m_answers;
  std::optional<std::string> m_held;
  int m_waiting = 0;
  int m_cable_connections = 0;
  support::testing::RawHttpServer m_server;  // last: its threads use everything above
};

}  // namespace kavlo
