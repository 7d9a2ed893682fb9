#include "editor_proxy/editor_proxy.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <thread>

#include "app/startup.hpp"
#include "app_fixture.hpp"
#include "byte_pattern.hpp"
#include "core/editor_url.hpp"
#include "core/limits.hpp"
#include "endless_body.hpp"
#include "runtime_server.hpp"
#include "silent_server.hpp"
#include "support/process.hpp"
#include "support/runtime_protocol.hpp"

namespace kavlo {
namespace {

using platform::SchemeRequest;
using platform::SchemeResponse;
using support::testing::eventually;

constexpr const char* kEditor = "editor-1";

std::vector<std::string> names_of(const platform::Headers& headers) {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.name);
  return names;
}

class EditorProxyTest : public AppTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(editor_proxy::register_scheme(app));
    add_runtime("launcher", kEditor, server.url());
  }

  void TearDown() override {
    app.sessions.end_all();
    AppTest::TearDown();
  }

  // Records a running project whose runtime is a child that ends when its input does, and
  // whose address is `url`. Returns the child's process id.
  pid_t add_runtime(const std::string& window, const std::string& label, const std::string& url,
                    const std::string& secret = "") {
    auto child = support::spawn({{"/bin/cat"}, {}, support::Stdio::kPipe, support::Stdio::kNull});
    EXPECT_TRUE(child) << child.error();
    auto temp = support::TempDir::create("kavlo-test-");
    EXPECT_TRUE(temp) << temp.error();
    pid_t pid = child->pid();
    register_session(window, core::LocalSession{label, "/fonts/Sans.ufo", url_of(url), std::nullopt,
                                                std::move(*child), std::move(*temp), secret});
    return pid;
  }

  SchemeResponse send(const std::string& view, SchemeRequest request) {
    return shell.request(view, core::kEditorScheme, std::move(request));
  }

  SchemeResponse get(const std::string& url, platform::Headers headers = {}) {
    return send(kEditor, {"GET", url, std::move(headers), ""});
  }

  support::testing::RuntimeServer server;
};

void expect_bare(const SchemeResponse& response, int status, const std::string& what) {
  EXPECT_EQ(response.status, status) << what;
  EXPECT_TRUE(response.headers.empty()) << what;
  EXPECT_TRUE(response.body.empty()) << what;
}

struct Refused {
  std::string view;
  std::string url;
  std::optional<std::string> origin;
};

TEST_F(EditorProxyTest, RefusesOtherViewsForeignUrlsAndForeignOrigins) {
  const std::string page = "kavlo-editor://localhost/index.html";
  const Refused cases[] = {
      {"launcher", page, std::nullopt},
      {"launcher-1", page, std::nullopt},
      {"cloud-abc", page, std::nullopt},
      {"editor", page, std::nullopt},
      {"Editor-1", page, std::nullopt},
      {kEditor, "kavlo-editor://localhost:80/index.html", std::nullopt},
      {kEditor, "kavlo-editor://localhost:5173/index.html", std::nullopt},
      {kEditor, "kavlo-editor://user@localhost/index.html", std::nullopt},
      {kEditor, "kavlo-editor://user:secret@localhost/index.html", std::nullopt},
      {kEditor, "kavlo-editor://127.0.0.1/index.html", std::nullopt},
      {kEditor, "http://localhost/index.html", std::nullopt},
      {kEditor, "::", std::nullopt},
      {kEditor, page, "kavlo-editor://localhost/"},
      {kEditor, page, "null"},
      {kEditor, page, ""},
      {kEditor, page, "kavlo-cloud://localhost"},
  };
  for (const auto& [view, url, origin] : cases) {
    SchemeRequest request{"GET", url, {}, ""};
    if (origin) request.headers.push_back({"origin", *origin});
    expect_bare(send(view, request), 403, view + " " + url + " " + origin.value_or("-"));
  }
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(EditorProxyTest, AdmitsRequestsWithoutOriginOrWithThePageOrigin) {
  for (const std::optional<std::string>& origin :
       {std::optional<std::string>(), std::optional<std::string>("kavlo-editor://localhost")}) {
    platform::Headers headers;
    if (origin) headers.push_back({"origin", *origin});
    SchemeResponse response = get("kavlo-editor://localhost/index.html", headers);
    EXPECT_EQ(response.status, 200) << origin.value_or("-");
    EXPECT_EQ(response.body, "ok");
  }
  EXPECT_EQ(server.count_after(2u), 2u);
}

struct Replayed {
  std::string method;
  std::string url;
  std::string body;
  std::string target;
};

TEST_F(EditorProxyTest, ReplaysMethodPathQueryAndBodyAtTheRuntimeAddress) {
  const std::string binary("\0\x01\xff\r\n\0end", 9);
  const Replayed cases[] = {
      {"POST", "kavlo-editor://localhost/api/x?a=1&b", binary, "/api/x?a=1&b"},
      {"GET", "kavlo-editor://localhost", "", "/"},
      {"GET", "kavlo-editor://localhost/api/x?", "", "/api/x?"},
      {"GET", "kavlo-editor://localhost/p?q#fragment", "", "/p?q"},
      {"PUT", "kavlo-editor://localhost/glyphs/a%20b?name=%2F%26", "{}",
       "/glyphs/a%20b?name=%2F%26"},
      {"DELETE", "kavlo-editor://localhost/glyphs/a", "", "/glyphs/a"},
      {"PATCH", "kavlo-editor://localhost/font", "x", "/font"},
      {"FROB", "kavlo-editor://localhost/custom?z", "", "/custom?z"},
  };
  std::size_t index = 0;
  for (const auto& [method, url, body, target] : cases) {
    SchemeResponse response = send(kEditor, {method, url, {}, body});
    // The test server refuses methods it does not know; the refusal still comes from it.
    EXPECT_EQ(response.status, method == "FROB" ? 400 : 200) << url;
    auto seen = server.wait_for(index++);
    ASSERT_TRUE(seen) << url;
    EXPECT_EQ(seen->method, method);
    EXPECT_EQ(seen->target, target);
    if (method != "FROB") {
      EXPECT_EQ(seen->body, body) << url;
    }
  }
}

TEST_F(EditorProxyTest, PassesOnlyTheFirstValueOfAllowedRequestHeaders) {
  SchemeRequest request{"POST",
                        "kavlo-editor://localhost/api/save",
                        {{"accept", "application/json"},
                         {"accept", "text/html"},
                         {"content-type", "application/json"},
                         {"if-match", "\"v7\""},
                         {"x-kavlo-request-id", "42"},
                         {"origin", "kavlo-editor://localhost"},
                         {"cookie", "session=secret"},
                         {"user-agent", "WebKit"},
                         {"authorization", "Bearer secret"},
                         {"referer", "kavlo-editor://localhost/"},
                         {"x-other", "1"}},
                        "{}"};
  ASSERT_EQ(send(kEditor, request).status, 200);
  auto seen = server.wait_for(0);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->header_names(),
            (std::multiset<std::string>{"accept", "content-length", "content-type", "host",
                                        "if-match", "x-kavlo-request-id"}));
  EXPECT_EQ(seen->headers.find("accept")->second, "application/json");
  EXPECT_EQ(seen->headers.find("content-type")->second, "application/json");
  EXPECT_EQ(seen->headers.find("if-match")->second, "\"v7\"");
  EXPECT_EQ(seen->headers.find("x-kavlo-request-id")->second, "42");
}

TEST_F(EditorProxyTest, AddsNoHeadersOfItsOwn) {
  ASSERT_EQ(get("kavlo-editor://localhost/").status, 200);
  auto seen = server.wait_for(0);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->header_names(), (std::multiset<std::string>{"host"}));
}

TEST_F(EditorProxyTest, AddsTheRuntimesSecretWhichThePageCanNeitherSetNorRead) {
  constexpr const char* kGuarded = "editor-2";
  add_runtime("launcher-2", kGuarded, server.url(), "the-secret");
  server.answer([](const httplib::Request& request, httplib::Response& response) {
    // A careless runtime that sends back what it got.
    response.set_header(support::runtime_protocol::kSecretHeader,
                        request.get_header_value(support::runtime_protocol::kSecretHeader));
    response.set_content("ok", "text/plain");
  });
  const platform::Headers forged = {{support::runtime_protocol::kSecretHeader, "forged"}};
  for (const char* view : {kGuarded, kEditor}) {
    SchemeResponse response = send(view, {"GET", "kavlo-editor://localhost/", forged, ""});
    EXPECT_EQ(response.status, 200) << view;
    EXPECT_FALSE(support::find_header(response.headers, support::runtime_protocol::kSecretHeader))
        << view;
  }
  // Each request is recorded after its answer, so the two records may come in either order:
  // the guarded runtime got its secret, the other none, and no page's forgery got through.
  ASSERT_EQ(server.count_after(2), 2u);
  std::multiset<std::string> secrets;
  for (const auto& seen : server.seen()) {
    auto [first, last] = seen.headers.equal_range(support::runtime_protocol::kSecretHeader);
    if (first == last) secrets.insert("");
    for (auto it = first; it != last; ++it) secrets.insert(it->second);
  }
  EXPECT_EQ(secrets, (std::multiset<std::string>{"", "the-secret"}));
}

TEST_F(EditorProxyTest, PassesOnlyAllowedResponseHeadersInTheirOrder) {
  server.answer([](const httplib::Request&, httplib::Response& response) {
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Set-Cookie", "session=1");
    response.set_header("ETag", "\"v8\"");
    response.set_header("Content-Disposition", "attachment; filename=\"Sans.otf\"");
    response.set_header("Cache-Control", "no-store");
    response.set_header("Access-Control-Allow-Origin", "*");
    response.set_header("X-Other", "1");
    response.set_content(std::string("font\0bytes", 10), "font/otf");
  });
  SchemeResponse response = get("kavlo-editor://localhost/api/export");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(names_of(response.headers),
            (std::vector<std::string>{"content-type", "cache-control", "etag",
                                      "content-disposition", "x-content-type-options"}));
  EXPECT_EQ(support::find_header(response.headers, "content-type"), "font/otf");
  EXPECT_EQ(support::find_header(response.headers, "cache-control"), "no-store");
  EXPECT_EQ(support::find_header(response.headers, "etag"), "\"v8\"");
  EXPECT_EQ(support::find_header(response.headers, "content-disposition"),
            "attachment; filename=\"Sans.otf\"");
  EXPECT_EQ(support::find_header(response.headers, "x-content-type-options"), "nosniff");
  EXPECT_EQ(response.body, std::string("font\0bytes", 10));
}

TEST_F(EditorProxyTest, PassesRuntimeStatusesThroughWithoutFollowingRedirects) {
  for (int status : {302, 404, 500}) {
    server.answer([status](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_header("Location", "http://127.0.0.1:1/elsewhere");
      response.set_content("status " + std::to_string(status), "text/plain");
    });
    SchemeResponse response = get("kavlo-editor://localhost/moved");
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(names_of(response.headers), std::vector<std::string>{"content-type"}) << status;
    EXPECT_EQ(response.body, "status " + std::to_string(status));
  }
  EXPECT_EQ(server.count_after(3u), 3u);
}

TEST_F(EditorProxyTest, AnswersBadGatewayWhenTheRuntimeBreaksOffMidBody) {
  server.answer([](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1000, "text/plain",
                                  [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    sink.write("partial", 7);
                                    return false;  // drops the connection
                                  });
  });
  expect_bare(get("kavlo-editor://localhost/big"), 502, "cut short");
}

TEST_F(EditorProxyTest, AnswersBadGatewayWhenNothingListens) {
  int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(probe);  // bound but never listening: the port refuses connections
  add_runtime("launcher", kEditor,
              "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
  expect_bare(get("kavlo-editor://localhost/"), 502, "refused");
}

TEST_F(EditorProxyTest, FindsTheSessionByEditorLabelUnderAnyWindow) {
  add_runtime("launcher-4", "editor-9", server.url());
  EXPECT_EQ(send("editor-9", {"GET", "kavlo-editor://localhost/", {}, ""}).status, 200);
  expect_bare(send("editor-2", {"GET", "kavlo-editor://localhost/", {}, ""}), 503, "no session");
  // Admitted by its label prefix alone, but no session has it.
  expect_bare(send("editor-", {"GET", "kavlo-editor://localhost/", {}, ""}), 503, "bare prefix");
  EXPECT_EQ(server.count_after(1u), 1u);
}

TEST_F(EditorProxyTest, AnswersUnavailableOnceTheRuntimeHasExited) {
  pid_t pid = 0;
  {
    auto sessions = app.sessions.hold();
    ASSERT_TRUE(sessions);
    auto& child = sessions->by_window("launcher")->child;
    pid = child.pid();
    child.stdin_pipe().reset();
  }
  // Wait for the end without collecting the status: the proxy must ask for it itself.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  expect_bare(get("kavlo-editor://localhost/"), 503, "exited");
  expect_bare(get("kavlo-editor://localhost/"), 503, "still exited");
  auto sessions = app.sessions.hold();
  ASSERT_TRUE(sessions);
  EXPECT_NE(sessions->by_window("launcher"), nullptr);  // the proxy never removes a session
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(EditorProxyTest, AnswersUnavailableWhenTheExitStatusCannotBeRead) {
  pid_t pid = add_runtime("launcher", kEditor, server.url());
  ::kill(pid, SIGKILL);
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);  // collected behind the session's back
  expect_bare(get("kavlo-editor://localhost/"), 503, "unreadable status");
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(EditorProxyTest, AnswersUnavailableWhenTheRegistryIsPoisoned) {
  try {
    auto sessions = app.sessions.hold();
    throw std::runtime_error("a task failed while holding the registry");
  } catch (const std::runtime_error&) {
  }
  expect_bare(get("kavlo-editor://localhost/"), 503, "poisoned");
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(EditorProxyTest, ForwardsRequestsConcurrentlyWithoutHoldingTheRegistry) {
  std::mutex mutex;
  std::condition_variable changed;
  bool slow_arrived = false;
  bool fast_arrived = false;
  server.answer([&](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex);
    if (request.path == "/fast") {
      fast_arrived = true;
      changed.notify_all();
      response.set_content("fast", "text/plain");
      return;
    }
    slow_arrived = true;
    changed.notify_all();
    bool overtaken = changed.wait_for(lock, std::chrono::seconds(10), [&] { return fast_arrived; });
    response.set_content(overtaken ? "overtaken" : "alone", "text/plain");
  });
  SchemeResponse slow;
  std::thread first([&] { slow = get("kavlo-editor://localhost/slow"); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return slow_arrived; }));
  }
  EXPECT_EQ(get("kavlo-editor://localhost/fast").body, "fast");
  first.join();
  EXPECT_EQ(slow.body, "overtaken");
}

// Generous: only a broken proxy ever waits this long.
constexpr auto kDeadline = std::chrono::seconds(60);

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// Answers handed over as the handler gives them, body streams unread.
struct Answers {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<SchemeResponse> responses;

  platform::Responder collect() {
    return [this](SchemeResponse response) {
      std::lock_guard lock(mutex);
      responses.push_back(std::move(response));
      arrived.notify_all();
    };
  }

  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, kDeadline, [&] { return responses.size() >= count; });
  }
};

constexpr std::size_t kPiece = 64 << 10;

TEST_F(EditorProxyTest, StreamsALargeBodyWhileHoldingOnlyABoundedPartOfIt) {
  constexpr std::size_t kSize = 32 << 20;
  constexpr std::size_t kGate = 4 << 20;
  const std::string body = support::testing::byte_pattern(kSize);
  std::mutex mutex;
  std::condition_variable changed;
  bool page_has_status = false;
  bool waited_for_page = false;
  server.answer([&](const httplib::Request&, httplib::Response& response) {
    response.set_header("ETag", "\"big\"");
    response.set_content_provider(
        kSize, "application/octet-stream",
        [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // The rest waits until the page has its status: a proxy that answers only at the
          // body's end never gets there.
          if (offset == kGate) {
            std::unique_lock lock(mutex);
            waited_for_page = changed.wait_for(lock, kDeadline, [&] { return page_has_status; });
          }
          return sink.write(body.data() + offset, std::min(kPiece, length));
        });
  });
  Answers answers;
  shell.send_request(kEditor, core::kEditorScheme,
                     {"GET", "kavlo-editor://localhost/api/export", {}, ""}, answers.collect());
  ASSERT_TRUE(answers.wait_for(1));
  SchemeResponse response = answers.responses.front();
  {
    std::lock_guard lock(mutex);
    page_has_status = true;
    changed.notify_all();
  }
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(names_of(response.headers), (std::vector<std::string>{"content-type", "etag"}));
  ASSERT_TRUE(response.body_stream);
  // The page reads nothing for now: the transport fills up to its bound and waits there.
  ASSERT_TRUE(eventually(
      [&] { return app.runtime_transport->peak_held_bytes() >= support::kHeldBodyBytes; },
      kDeadline));
  auto received = platform::read_whole(*response.body_stream);
  ASSERT_TRUE(received) << received.error();
  EXPECT_TRUE(*received == body) << received->size();
  EXPECT_TRUE(waited_for_page);
  EXPECT_LE(app.runtime_transport->peak_held_bytes(),
            support::kHeldBodyBytes + CURL_MAX_WRITE_SIZE);
}

TEST_F(EditorProxyTest, TransfersGoOnWhileAnOpenHoldsTheRegistry) {
  constexpr std::size_t kSize = 8 << 20;
  const std::string body = support::testing::byte_pattern(kSize);
  server.answer([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/small") return response.set_content("small", "text/plain");
    response.set_content_provider(
        kSize, "application/octet-stream",
        [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          return sink.write(body.data() + offset, std::min(kPiece, length));
        });
  });
  Answers big;
  shell.send_request(kEditor, core::kEditorScheme, {"GET", "kavlo-editor://localhost/big", {}, ""},
                     big.collect());
  ASSERT_TRUE(big.wait_for(1));
  ASSERT_TRUE(big.responses.front().body_stream);

  // As an open does while its runtime starts: a request arriving now must wait for the
  // registry, and the body already in flight must not wait with it.
  std::optional<support::Result<core::SessionRegistry::Held>> held(app.sessions.hold());
  ASSERT_TRUE(*held);
  Answers small;
  shell.send_request(kEditor, core::kEditorScheme,
                     {"GET", "kavlo-editor://localhost/small", {}, ""}, small.collect());
  auto reading = std::async(
      std::launch::async, [&] { return platform::read_whole(*big.responses.front().body_stream); });
  const bool read_while_held = reading.wait_for(kDeadline) == std::future_status::ready;
  held.reset();
  EXPECT_TRUE(read_while_held);
  auto received = reading.get();
  ASSERT_TRUE(received) << received.error();
  EXPECT_TRUE(*received == body) << received->size();
  ASSERT_TRUE(small.wait_for(1));
  EXPECT_EQ(small.responses.front().body, "small");
}

TEST_F(EditorProxyTest, EndsThePageStreamWithAnErrorWhenTheBodyBreaksOffAfterTheStatus) {
  constexpr std::size_t kSent = 3 << 20;
  const std::string body = support::testing::byte_pattern(kSent);
  server.answer([&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(
        8 << 20, "font/otf", [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (offset >= kSent) return false;  // drops the connection
          return sink.write(body.data() + offset, std::min(kPiece, length));
        });
  });
  Answers answers;
  shell.send_request(kEditor, core::kEditorScheme, {"GET", "kavlo-editor://localhost/big", {}, ""},
                     answers.collect());
  ASSERT_TRUE(answers.wait_for(1));
  SchemeResponse response = answers.responses.front();
  EXPECT_EQ(response.status, 200);
  ASSERT_TRUE(response.body_stream);
  auto received = platform::read_whole(*response.body_stream);
  EXPECT_FALSE(received);
  // The page sees a load that failed although its status had arrived.
  EXPECT_EQ(get("kavlo-editor://localhost/big").status, 0);
}

// Reads a page's stream to its end, as WebKit does whether the page reads or not, counting
// the bytes instead of keeping them.
struct Drained {
  std::uint64_t bytes = 0;
  std::optional<std::string> error;
};

Drained drain(platform::BodySource& source) {
  Drained drained;
  for (;;) {
    auto piece = std::make_shared<std::promise<support::Result<std::string>>>();
    auto arrived = piece->get_future();
    source.next([piece](support::Result<std::string> next) { piece->set_value(std::move(next)); });
    support::Result<std::string> next = arrived.get();
    if (!next) {
      drained.error = next.error();
      return drained;
    }
    if (next->empty()) return drained;
    drained.bytes += next->size();
  }
}

TEST_F(EditorProxyTest, ABodyOverTheLimitEndsInAnErrorAndTheRuntimeIsCutOff) {
  support::testing::EndlessBody announced;
  support::testing::EndlessBody unannounced;
  server.answer([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/announced")
      return announced.answer(response, support::testing::Framing::kWithLength);
    unannounced.answer(response, support::testing::Framing::kChunked);
  });
  // A length over the limit is refused before any of the body is taken.
  expect_bare(get("kavlo-editor://localhost/announced"), 502, "announced");
  EXPECT_TRUE(eventually([&] { return announced.cut_off(); }, kDeadline));

  Answers answers;
  shell.send_request(kEditor, core::kEditorScheme,
                     {"GET", "kavlo-editor://localhost/unannounced", {}, ""}, answers.collect());
  ASSERT_TRUE(answers.wait_for(1));
  SchemeResponse response = answers.responses.front();
  EXPECT_EQ(response.status, 200);
  ASSERT_TRUE(response.body_stream);
  Drained drained = drain(*response.body_stream);
  EXPECT_TRUE(drained.error);
  EXPECT_GT(drained.bytes, support::kHeldBodyBytes);
  EXPECT_LE(drained.bytes, core::kResponseBodyLimit);
  // The connection closes under the runtime, which stops sending.
  EXPECT_TRUE(eventually([&] { return unannounced.cut_off(); }, kDeadline));
  EXPECT_LT(unannounced.sent(), support::testing::EndlessBody::kSize / 2);
}

TEST_F(EditorProxyTest, RequestsThatHangTakeNoThreadsAndShareAFewConnections) {
  support::testing::SilentServer silent;
  add_runtime("launcher", kEditor, silent.url());
  constexpr int kHung = 1000;
  auto answers = std::make_shared<Answers>();
  const std::size_t threads_before = thread_count();
  for (int i = 0; i < kHung; ++i) {
    shell.send_request(kEditor, core::kEditorScheme, {"GET", "kavlo-editor://localhost/", {}, ""},
                       [answers](SchemeResponse response) { answers->collect()(response); });
  }
  // They share a few connections and wait for them: neither a thread nor a descriptor each.
  ASSERT_TRUE(
      eventually([&] { return silent.connections() == support::kConnectionsPerHost; }, kDeadline));
  // Workers that the burst of admissions started end once idle; none stays with a request.
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads_before; }, kDeadline))
      << thread_count() << " threads, " << threads_before << " before";
  {
    std::lock_guard lock(answers->mutex);
    EXPECT_TRUE(answers->responses.empty());
  }
  // Ending the session answers every request. How many connections the silent runtime counts
  // afterwards is not checked: it notices a closed connection only later, while curl may already
  // have handed a freed place to a request that is being cancelled.
  app.sessions.end_all();
  ASSERT_TRUE(answers->wait_for(kHung));
}

TEST(EditorProtocolStartupTest, StartUpRegistersTheEditorScheme) {
  platform::headless::HeadlessShell shell;
  auto home = support::TempDir::create("kavlo-home-");
  ASSERT_TRUE(home);
  shell.set_config_home(home->path().string());
  core::Config config = *core::produce_config();
  std::optional<support::Executor> pool(std::in_place);
  core::App app(shell, config, *pool);
  ASSERT_TRUE(app::create_clients(app));
  std::thread runner([&] { (void)app::run_app(app, std::nullopt); });
  for (int i = 0; i < 500 && !app.menus; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // No session serves the view, so a registered proxy answers 503; without it the desktop
  // would have no handler for the scheme at all.
  SchemeResponse response =
      shell.request(kEditor, core::kEditorScheme, {"GET", "kavlo-editor://localhost/", {}, ""});
  shell.quit();
  runner.join();
  pool.reset();
  expect_bare(response, 503, "after start-up");
}

}  // namespace
}  // namespace kavlo
