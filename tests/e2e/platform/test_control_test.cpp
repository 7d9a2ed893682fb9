// The end-to-end driver's control socket, against a shell in a child process.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "desktop.hpp"
#include "support/fd.hpp"
#include "support/json.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace kavlo::gtk_e2e {
namespace {

const Json kOk = {{"ok", true}};

Json value(const Json& v) { return {{"value", v}}; }

// A blocking client for the line protocol: one request line out, one answer line back. connect
// must have succeeded before ask is used.
class Client {
 public:
  bool connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct starts zeroed and the copy stops one byte short, so the path stays terminated; a
    // longer path would be cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // The retries cover the child's start-up, when the socket doesn't exist or isn't listening
    // yet. Each try takes a new socket, since POSIX leaves a socket's state unspecified after a
    // failed connect.
    return eventually([&] {
      m_fd = support::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      return ::connect(m_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
             0;
    });
  }

  Json ask(const std::string& line) {
    const std::string sent = line + "\n";
    if (::write(m_fd.get(), sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) {
      return "write failed";
    }
    // Reading byte by byte stops exactly at the newline, so nothing of a later answer is
    // swallowed. A closed connection also ends the loop, and with nothing read the result is
    // "unreadable answer: " with no text after it, which the closing check of the test relies on.
    std::string answer;
    char c;
    while (::read(m_fd.get(), &c, 1) == 1 && c != '\n') answer += c;
    auto json = support::parse_json(answer);
    return json ? *json : Json("unreadable answer: " + answer);
  }

 private:
  support::UniqueFd m_fd;
};

TEST(TestControl, DrivesAShellThroughItsSocket) {
  auto dir = support::TempDir::create("kavlo-control-");
  ASSERT_TRUE(dir);
  const std::string socket = (dir->path() / "control.sock").string();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The socket path follows the flag as its own argument, because main hands the scenario the
  // argument after the flag.
  auto child = support::spawn({{self, "--scenario=controlled", socket}});
  ASSERT_TRUE(child);
  Client client;
  ASSERT_TRUE(client.connect(socket));
  struct stat info {};
  ASSERT_EQ(::stat(socket.c_str(), &info), 0);
  // The mask drops the file-type bits that st_mode carries as well, leaving the permissions: read
  // and write for the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The view's first, blank document is complete at once: wait for the page itself.
  ASSERT_TRUE(eventually([&] {
    return client.ask(R"({"op":"eval","view":"only","script":"[location.href, document.readyState]"})") ==
           value(Json::array({"shell-test-app://localhost/index.html", "complete"}));
  }));
  const Json state = client.ask(R"({"op":"state"})");
  ASSERT_EQ(state["windows"].size(), 1u) << state;
  EXPECT_EQ(state["windows"][0]["label"], "only");
  EXPECT_EQ(state["windows"][0]["title"], "Test only");
  EXPECT_EQ(state["windows"][0]["views"],
            Json::parse(R"([{"label": "only", "url": "shell-test-app://localhost/index.html",
                             "visible": true}])"));

  EXPECT_EQ(client.ask(R"j({"op":"eval","view":"only","script":"Promise.resolve([1, 'a'])"})j"),
            Json::parse(R"({"value": [1, "a"]})"));
  EXPECT_EQ(client.ask(R"j({"op":"eval","view":"only","script":"throw new Error('boom')"})j"),
            Json::parse(R"({"rejected": "boom"})"));
  EXPECT_TRUE(client.ask(R"({"op":"eval","view":"nope","script":"1"})").contains("error"));
  // A function body runs with the same answers, its return value being the value.
  EXPECT_EQ(
      client.ask(R"j({"op":"call","view":"only","body":)j"
                 R"j("const a = await Promise.resolve(1); return [a, document.readyState];"})j"),
      Json::parse(R"({"value": [1, "complete"]})"));
  EXPECT_EQ(client.ask(R"j({"op":"call","view":"only","body":"throw new Error('bang');"})j"),
            Json::parse(R"({"rejected": "bang"})"));
  EXPECT_TRUE(client.ask(R"({"op":"call","view":"nope","body":"return 1;"})").contains("error"));

  // A queued answer stands in for the next panel, which is recorded as it was asked for.
  EXPECT_EQ(client.ask(R"({"op":"panel","answer":"/fonts/Serif.ufo"})"), kOk);
  // The scenario's command handler ignores the command name and waits for a panel, so the answer
  // has to be queued before this call; eval then waits for the promise to settle.
  EXPECT_EQ(client.ask(R"j({"op":"eval","view":"only","script":"__testBridge('pick', {})"})j"),
            value("/fonts/Serif.ufo"));
  // The handler asked with the default path /fonts/Sans.ufo, which is recorded split into the
  // folder /fonts and the name Sans.ufo.
  EXPECT_EQ(client.ask(R"({"op":"panels"})"), Json::parse(R"({"panels": [{
              "kind": "open", "title": "Open Project", "name": "Sans.ufo", "folder": "/fonts",
              "filters": [{"name": "UFO", "extensions": ["ufo"]}], "directory": false}]})"));

  // A plain item has no check state and reports null, while the check item reports a boolean. Pen
  // was built disabled and checked, hence false and true.
  EXPECT_EQ(client.ask(R"({"op":"menubar"})"), Json::parse(R"({"screen": "launcher", "items": [
              {"id": "launcher:New Window", "text": "New Window", "enabled": true, "checked": null},
              {"id": "launcher:Pen", "text": "Pen", "enabled": false, "checked": true}]})"));
  EXPECT_EQ(client.ask(R"({"op":"menu","id":"launcher:New Window"})"), kOk);
  // The click handler sets window.clicked by running a script in the page, which the answer to the
  // menu request need not wait for, so the value is polled.
  EXPECT_TRUE(eventually([&] {
    return client.ask(R"({"op":"eval","view":"only","script":"window.clicked"})") ==
           value("launcher:New Window");
  }));
  EXPECT_TRUE(client.ask(R"({"op":"menu","id":"launcher:Nothing"})").contains("error"));

  EXPECT_EQ(client.ask(R"({"op":"focus","window":"only"})"), kOk);
  EXPECT_TRUE(client.ask(R"({"op":"focus","window":"nope"})").contains("error"));
  // Bad requests are answered on the same connection, which must stay usable: the close request
  // below still goes through it.
  EXPECT_TRUE(client.ask("not json").contains("error"));
  EXPECT_TRUE(client.ask(R"({"op":"fly"})").contains("error"));

  // Closing the last window ends the program normally; the answer may lose the race with the
  // channel's own shutdown.
  const Json closed = client.ask(R"({"op":"close","window":"only"})");
  EXPECT_TRUE(closed == kOk || closed == Json("unreadable answer: ")) << closed.dump();
  // Waiting for the exit comes before looking for the socket file, so that the program has had its
  // chance to remove it.
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(std::filesystem::exists(socket));
}

}  // namespace
}  // namespace kavlo::gtk_e2e
