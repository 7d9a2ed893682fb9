// The session run of kavlo-local: creating and opening projects, the destination token, the
// sources file of a family, and ending when its input ends.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "runtime_session.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// close_input_and_wait gives no value when this time runs out, so comparing its result with 0
// fails for a runtime that hangs as well as for one that ends with an error.
constexpr auto kStopWindow = 5s;  // how long the shell waits for a runtime to end

// Gives an empty list when the request fails: get_json then returns null, indexing a null that is
// not const turns it into an object with a null member, and looping over null visits nothing. A
// failed request thus shows up as a wrong size rather than as an exception.
std::vector<std::string> glyph_names(int port) {
  std::vector<std::string> names;
  json list = get_json(port, "/api/glyphs");
  for (const auto& glyph : list["glyphs"]) names.push_back(glyph["name"]);
  return names;
}

size_t count(const std::string& text, const std::string& part) {
  size_t found = 0;
  // The search resumes one character after the last match, so overlapping matches count too: "aa"
  // is found twice in "aaa", at 0 and at 1.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// Every path under `folder` with its modification time, to show that nothing was touched.
std::set<std::string> snapshot(const fs::path& folder) {
  // The iterator yields what lies below the folder, not the folder itself. An added, removed or
  // renamed entry changes a path in the set, and a rewritten one changes its time, so two equal
  // snapshots mean the same entries with the same times.
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    entries.insert(entry.path().string() + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                   std::to_string(info.st_mtim.tv_nsec));
  }
  return entries;
}

// The destination token for what is at the path now: its modification time as whole nanoseconds
// since the epoch. 1700000000 s and 5 ns give 1700000000000000005. Creating or removing an entry
// in a folder changes the folder's time, so take the token after the last such change. An offset
// of -1 makes a token that is stale by one nanosecond.
std::string mtime_token(const fs::path& path, long offset = 0) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return std::to_string(info.st_mtim.tv_sec * 1000000000L + info.st_mtim.tv_nsec + offset);
}

struct StatusCase {
  const char* name;
  // Sent in addition to what the client sends by itself; a Host given here takes the place of the
  // client's own.
  httplib::Headers headers;
  int status;
};

// Each case's request for the project is answered with the case's status.
void expect_statuses(int port, const std::vector<StatusCase>& cases) {
  httplib::Client client("127.0.0.1", port);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto response = client.Get("/api/project", test.headers);
    // Stops before a missing response is dereferenced. The assertion returns from this helper
    // alone, so the remaining cases are skipped but the calling test goes on.
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, test.status);
  }
}

// GoogleTest builds a new fixture for each test, so tests share no files. Sessions are locals of
// the test bodies and are destroyed before the folder they work in.
class SessionRunTest : public ::testing::Test {
 protected:
  // The folder is made here and not in a constructor because a fatal assertion needs a function
  // that returns void. If it fails, the test body does not run, so dir() is not reached with an
  // empty m_dir.
  void SetUp() override {
    auto made = support::TempDir::create("kavlo-runtime-test-");
    ASSERT_TRUE(made) << made.error();
    m_dir.emplace(std::move(*made));
  }
  const fs::path& dir() const { return m_dir->path(); }

  // A folder that passes for a UFO, with a file that a replacement must remove.
  fs::path fake_ufo(const std::string& name) {
    // The name is relative to dir(), and its parent must exist already. Both files are written and
    // closed before the function returns, so a token taken afterwards stays valid.
    fs::path ufo = dir() / name;
    fs::create_directory(ufo);
    std::ofstream(ufo / "metainfo.plist") << "<plist/>";
    std::ofstream(ufo / "old.txt") << "old";
    return ufo;
  }

 private:
  std::optional<support::TempDir> m_dir;
};

TEST_F(SessionRunTest, NewUfoHasOneGlifPerCharacterOfItsSet) {
  // The sizes leave out .notdef, which is added below: basic-latin must give 96 glyphs and blank
  // must give 2.
  const std::pair<const char*, size_t> sets[] = {
      {"basic-latin", 95}, {"latin-1-supplement", 96}, {"greek", 72}, {"blank", 1}};
  for (const auto& [charset, characters] : sets) {
    SCOPED_TRACE(charset);
    fs::path ufo = dir() / (std::string(charset) + ".ufo");
    Session run({protocol::kDestination, "new", protocol::kCharset, charset, protocol::kProject,
                 ufo.string()});
    ASSERT_TRUE(run.announced()) << run.first_line();

    const size_t glyphs = characters + 1;  // and .notdef
    // Key and value are looked up as one string, so this also pins the line break and the tab that
    // the runtime writes between them.
    EXPECT_NE(read_text(ufo / "metainfo.plist").find("<key>formatVersion</key>\n\t<integer>3<"),
              std::string::npos);
    EXPECT_NE(read_text(ufo / "layercontents.plist").find("<string>public.default</string>"),
              std::string::npos);
    EXPECT_NE(read_text(ufo / "fontinfo.plist").find("<string>" + std::string(charset) + "<"),
              std::string::npos);
    // The same number is checked in three places: the names listed in contents.plist, the .glif
    // files on disk, and the glyphs the running session reports. A glyph missing from one of them
    // shows up here.
    EXPECT_EQ(count(read_text(ufo / "glyphs" / "contents.plist"), "<key>"), glyphs);
    size_t glifs = 0;
    for (const auto& entry : fs::directory_iterator(ufo / "glyphs")) {
      // The comparison adds 1 for a glyph file and 0 for others, such as contents.plist in the
      // same folder.
      glifs += entry.path().extension() == ".glif";
    }
    EXPECT_EQ(glifs, glyphs);
    EXPECT_EQ(glyph_names(run.port()).size(), glyphs);
    EXPECT_EQ(run.close_input_and_wait(kStopWindow), 0);
  }
  // Glyph files follow the UFO naming convention: capitals get an underscore, a leading dot
  // becomes one.
  EXPECT_NE(
      read_text(dir() / "basic-latin.ufo" / "glyphs" / "A_.glif").find("<unicode hex=\"0041\"/>"),
      std::string::npos);
  // The underscore also goes inside a name, straight after the capital: the A of uni03A9 makes the
  // file uni03A_9.glif.
  EXPECT_NE(read_text(dir() / "greek.ufo" / "glyphs" / "uni03A_9.glif").find("hex=\"03A9\""),
            std::string::npos);
  EXPECT_NE(read_text(dir() / "blank.ufo" / "glyphs" / "_notdef.glif").find("name=\".notdef\""),
            std::string::npos);
}

TEST_F(SessionRunTest, OpensTheUfoItCreated) {
  fs::path ufo = dir() / "Sans.ufo";
  std::vector<std::string> created;
  {
    // The block ends this session before the next one opens the folder, so the second list of
    // names has to come from what was written to disk.
    Session run({protocol::kDestination, "new", protocol::kCharset, "greek", protocol::kProject,
                 ufo.string()});
    ASSERT_TRUE(run.announced()) << run.first_line();
    created = glyph_names(run.port());
  }
  // The trailing slash is deliberate: the last component of such a path is empty, yet the project
  // must still be called Sans.
  Session run({protocol::kOpenExisting, protocol::kProject, ufo.string() + "/"});
  ASSERT_TRUE(run.announced()) << run.first_line();
  EXPECT_EQ(glyph_names(run.port()), created);
  json project = get_json(run.port(), "/api/project");
  EXPECT_EQ(project["kind"], "ufo");
  EXPECT_EQ(project["name"], "Sans");
}

TEST_F(SessionRunTest, DestinationTokenDecidesWhetherToCreate) {
  // What is put at the destination before the run. With kNoParent even the folder that should hold
  // the UFO is missing.
  enum class There { kNothing, kEmptyFolder, kUfo, kOtherFolder, kNoParent };
  struct Case {
    const char* name;
    There there;
    // A function rather than a string, because a modification time is known only after the loop
    // has created the destination. Cases with a constant token ignore the path.
    std::function<std::string(const fs::path&)> token;
    const char* refusal;  // empty when the UFO is created
  };
  auto fixed = [](const char* token) {
    return [token](const fs::path&) { return std::string(token); };
  };
  // "new" accepts just an empty place, while a time accepts just a folder that still has that time
  // and is empty or a UFO. The refusals cover each way of breaking this, including a time off by
  // one nanosecond and a token with a letter in it.
  const Case cases[] = {
      {"new on nothing", There::kNothing, fixed("new"), ""},
      {"new on a UFO", There::kUfo, fixed("new"), "something already exists at "},
      {"new without parent", There::kNoParent, fixed("new"), "No such file or directory"},
      {"same time on a UFO", There::kUfo, [](const fs::path& p) { return mtime_token(p); }, ""},
      {"same time on an empty folder", There::kEmptyFolder,
       [](const fs::path& p) { return mtime_token(p); }, ""},
      {"stale time", There::kUfo, [](const fs::path& p) { return mtime_token(p, -1); },
       "the destination changed since it was chosen"},
      {"time on a folder that is no UFO", There::kOtherFolder,
       [](const fs::path& p) { return mtime_token(p); }, "is a folder that is not a UFO package"},
      {"time where nothing is", There::kNothing, fixed("1700000000000000000"),
       "the destination folder no longer exists"},
      {"not a token", There::kUfo, fixed("17000x"), "the destination token is not valid"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Every case gets a folder of its own, named after it, so the listing at the end holds nothing
    // from other cases.
    fs::path parent = dir() / test.name;
    fs::create_directory(parent);
    fs::path ufo = (test.there == There::kNoParent ? parent / "missing" : parent) / "Sans.ufo";
    if (test.there == There::kEmptyFolder || test.there == There::kOtherFolder) {
      fs::create_directory(ufo);
    }
    if (test.there == There::kOtherFolder) std::ofstream(ufo / "notes.txt") << "mine";
    if (test.there == There::kUfo) fake_ufo(fs::relative(ufo, dir()));
    // Taken once the destination is fully set up; taken earlier, it would differ from the later
    // snapshot even if the runtime touched nothing.
    auto before = snapshot(parent);

    Session run({protocol::kDestination, test.token(ufo), protocol::kCharset, "greek",
                 protocol::kProject, ufo.string()});
    if (*test.refusal) {
      // Searching backwards from position 0 can match only at the start, so this tests that the
      // line begins with the prefix.
      EXPECT_EQ(run.first_line().rfind(kNotCreated, 0), 0u) << run.first_line();
      EXPECT_NE(run.first_line().find(test.refusal), std::string::npos) << run.first_line();
      // A timeout counts as 0 here, so the check fails both for a refusing runtime that keeps
      // running and for one that reports success.
      EXPECT_NE(run.close_input_and_wait(kStopWindow).value_or(0), 0);
      EXPECT_EQ(snapshot(parent), before);
    } else {
      ASSERT_TRUE(run.announced()) << run.first_line();
      EXPECT_EQ(glyph_names(run.port()).size(), 73u);  // the Greek set and .notdef
      // The destination is replaced and not merged: a file of the earlier UFO must not survive in
      // the new one.
      EXPECT_FALSE(fs::exists(ufo / "old.txt"));
      // Neither a working folder nor the earlier copy may remain beside the new UFO.
      std::set<std::string> left;
      for (const auto& entry : fs::directory_iterator(parent)) left.insert(entry.path().filename());
      EXPECT_EQ(left, std::set<std::string>{"Sans.ufo"});
    }
  }
}

// A folder sync that fails leaves the new name possibly undurable: the run fails and says so,
// naming the project, which is in place by then.
TEST_F(SessionRunTest, AFolderSyncThatFailsIsReportedNotHidden) {
  fs::path ufo = dir() / "Sans.ufo";
  // env sets the variables and then becomes the runtime, so the preloaded library affects the
  // child and not this test process.
  Session run({protocol::kDestination, "new", protocol::kCharset, "blank", protocol::kProject,
               ufo.string()},
              std::nullopt,
              {"/usr/bin/env", std::string("LD_PRELOAD=") + KAVLO_FAIL_FOLDER_SYNC,
               // A sanitizer build's runtime must otherwise come first of all libraries.
               "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
  // The whole line is compared. Its end is the system's text for EIO.
  EXPECT_EQ(run.first_line(), std::string(kNotCreated) + ufo.string() +
                                  ": it is in place, but it may not survive a power loss: "
                                  "Input/output error");
  EXPECT_TRUE(fs::exists(ufo / "metainfo.plist"));
}

TEST_F(SessionRunTest, AReplacedUfoIsOnDiskBeforeTheSwapAndTheSwapBeforeTheOldGoes) {
  fs::path ufo = fake_ufo("Sans.ufo");
  fs::path trace = dir() / "calls.txt";
  // With -f and -o, strace starts each line with a process id, which the pattern below relies on.
  // The trace file lies beside the UFO and not in it, so writing it leaves the UFO's modification
  // time, and with it the token, unchanged.
  Session run(
      {protocol::kDestination, mtime_token(ufo), protocol::kCharset, "greek", protocol::kProject,
       ufo.string()},
      std::nullopt,
      // The leak checker of a sanitizer build cannot run under a tracer.
      {"/usr/bin/strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", trace.string(),
       "-e", "trace=syncfs,fsync,fdatasync,sync,renameat2,unlink,unlinkat,rmdir"});
  ASSERT_TRUE(run.announced()) << run.first_line();
  // The run has to end before the trace is read, or its last calls could be missing. strace passes
  // on the status of the program it ran, so this 0 is the runtime's.
  EXPECT_EQ(run.close_input_and_wait(kStopWindow), 0);

  // The calls in order, each reduced to its name and, for the swap, its flag.
  std::vector<std::string> calls;
  std::istringstream lines(read_text(trace));
  for (std::string line; std::getline(lines, line);) {
    std::smatch call;
    // Lines such as "<... fsync resumed>" have no name directly after the id and are skipped, so a
    // call that strace splits in two counts once, where it began.
    if (!std::regex_search(line, call, std::regex(R"(^\d+\s+(\w+)\()"))) continue;
    const bool swap = line.find("RENAME_EXCHANGE") != std::string::npos;
    // old.txt exists only in the UFO being replaced, so a call that names it belongs to the
    // removal of the old copy. Removals of other files are left out of the list.
    const bool old_copy = line.find("old.txt") != std::string::npos;
    if (swap)
      calls.push_back("swap");
    else if (old_copy)
      calls.push_back("delete old");
    else if (call[1] == "syncfs" || call[1] == "sync")
      calls.push_back("flush");
    else if (call[1] == "fsync" || call[1] == "fdatasync")
      calls.push_back("sync folder");
  }
  // The position of the first such call, or calls.size() when there is none. A missing call
  // therefore sorts after all others and fails the comparisons that need it early.
  auto at = [&](const std::string& name) {
    return std::find(calls.begin(), calls.end(), name) - calls.begin();
  };
  ASSERT_LT(at("swap"), calls.size()) << read_text(trace);
  EXPECT_LT(at("flush"), at("swap"));
  // Searched from the swap onwards, since a sync made before it says nothing about the new name.
  // The list flush, swap, sync folder, delete old passes with positions 0, 1, 2 and 3.
  auto synced_after = std::find(calls.begin() + at("swap"), calls.end(), "sync folder");
  EXPECT_LT(synced_after - calls.begin(), at("delete old"));
  EXPECT_LT(at("delete old"), calls.size()) << "the old copy was never removed";
}

TEST_F(SessionRunTest, OpenFailuresGiveTheirReasonOnTheFirstLine) {
  fs::path family = dir() / "Family.designspace";
  std::ofstream(family) << "<designspace format=\"5.0\"><sources>"
                           "<source filename=\"Gone.ufo\" name=\"Gone\"/></sources></designspace>";
  std::ofstream(dir() / "notes.txt") << "not a font";
  // An empty folder with the right extension, to show that the name alone does not make a UFO.
  fs::create_directory(dir() / "Plain.ufo");
  const std::pair<fs::path, const char*> cases[] = {
      {dir() / "Missing.ufo", "No such file or directory"},
      {dir() / "notes.txt", "neither a UFO package nor a designspace document"},
      {dir() / "Plain.ufo", "is not a UFO package"},
      {family, "the master Gone is missing"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    Session run({protocol::kOpenExisting, protocol::kProject, path.string()});
    EXPECT_EQ(run.first_line().rfind(kNotOpened, 0), 0u) << run.first_line();
    EXPECT_NE(run.first_line().find(reason), std::string::npos) << run.first_line();
    EXPECT_NE(run.close_input_and_wait(kStopWindow).value_or(0), 0);
  }
}

TEST_F(SessionRunTest, FamilySourcesAreWrittenBeforeTheAddress) {
  fs::path masters = dir() / "Family" / "masters";
  fs::create_directories(masters);
  // The masters have to be real UFOs, so the runtime creates them. Each of these sessions ends
  // with its turn of the loop, before the family is opened.
  for (const char* name : {"Light.ufo", "Bold.ufo"}) {
    Session make({protocol::kCharset, "blank", protocol::kProject, (masters / name).string()});
    ASSERT_TRUE(make.announced()) << make.first_line();
  }
  fs::path document = dir() / "Family" / "Family.designspace";
  // One source has a name and the other has none, to cover both ways a master gets its key in the
  // sources file.
  std::ofstream(document) << R"(<?xml version="1.0"?><designspace format="5.0"><sources>
      <source filename="masters/Light.ufo" name="master.Light"/>
      <source filename="masters/Bold.ufo"/></sources></designspace>)";
  fs::create_directory(dir() / "session");

  Session run({protocol::kOpenExisting, protocol::kProject, document.string()},
              dir() / "session" / protocol::kFamilyFile);
  ASSERT_TRUE(run.announced()) << run.first_line();
  // Read at once: the shell checks the sources as soon as the address arrives.
  json sources = json::parse(read_text(dir() / "session" / protocol::kSourcesFile), nullptr, false);
  // The unnamed source is listed under its file name without the extension, and the relative file
  // names have become full paths. Parsing does not throw here: a missing or half-written file
  // gives a discarded value, which is unequal to the expected object.
  EXPECT_EQ(sources, json({{"master.Light", (masters / "Light.ufo").string()},
                           {"Bold", (masters / "Bold.ufo").string()}}));
  json project = get_json(run.port(), "/api/project");
  EXPECT_EQ(project["kind"], "designspace");
  EXPECT_EQ(project["masters"].size(), 2u);
  EXPECT_EQ(get_json(run.port(), "/api/glyphs?source=Bold")["source"], "Bold");
}

TEST_F(SessionRunTest, EndOfInputEndsItWhileConnectionsStayOpen) {
  Session run({protocol::kCharset, "blank", protocol::kProject, (dir() / "Sans.ufo").string()});
  ASSERT_TRUE(run.announced()) << run.first_line();

  httplib::Client kept("127.0.0.1", run.port());
  kept.set_keep_alive(true);
  // A completed request leaves this connection open and idle in the server, unlike the next one,
  // on which nothing is sent.
  ASSERT_TRUE(kept.Get("/api/project"));
  // A connection that never sends its request.
  support::UniqueFd idle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(run.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(idle.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // Both connections are still open at this point, as their owners live until the end of the test.
  // A runtime that waited for its clients to leave would run into the timeout.
  EXPECT_EQ(run.close_input_and_wait(kStopWindow), 0);
}

TEST_F(SessionRunTest, AnswersOnlyRequestsForItsOwnAddress) {
  Session run({protocol::kCharset, "blank", protocol::kProject, (dir() / "Sans.ufo").string()});
  ASSERT_TRUE(run.announced()) << run.first_line();
  const std::string port = std::to_string(run.port());
  // A request without an Origin passes, and so does one naming exactly this address and port. The
  // Host is checked separately: the rebound name reaches the same socket but does not name the
  // loopback address.
  expect_statuses(run.port(),
                  {
                      {"as the shell sends it", {}, 200},
                      {"from its own page", {{"Origin", "http://127.0.0.1:" + port}}, 200},
                      {"under a rebound host name", {{"Host", "fonts.example:" + port}}, 403},
                      {"from another site's page", {{"Origin", "https://fonts.example"}}, 403},
                      {"from an opaque origin", {{"Origin", "null"}}, 403},
                  });
}

}  // namespace
}  // namespace kavlo_local

namespace kavlo_local {
namespace {

TEST_F(SessionRunTest, GivenASecretAnswersOnlyRequestsThatCarryIt) {
  const std::string secret = "s3cret-of-this-session";
  Session run({protocol::kCharset, "blank", protocol::kProject, (dir() / "Sans.ufo").string()},
              std::nullopt, {}, {{protocol::kSecretVariable, secret}});
  ASSERT_TRUE(run.announced()) << run.first_line();
  // The wrong values are near misses: one has the whole secret as its beginning, the other lacks
  // just its first character. Matching a prefix or a part would let one of them through.
  expect_statuses(run.port(),
                  {
                      {"with the secret", {{protocol::kSecretHeader, secret}}, 200},
                      {"without it", {}, 403},
                      {"with another", {{protocol::kSecretHeader, secret + "x"}}, 403},
                      {"with a part of it", {{protocol::kSecretHeader, secret.substr(1)}}, 403},
                      {"empty", {{protocol::kSecretHeader, ""}}, 403},
                  });
  httplib::Client client("127.0.0.1", run.port());
  // Sent without the secret, to show that the rule also covers a POST to another path.
  auto export_request = client.Post("/api/export", R"({"format":"zip"})", "application/json");
  ASSERT_TRUE(export_request);
  EXPECT_EQ(export_request->status, 403);
}

// Connections that send a part of their request and then nothing each hold a worker until
// they time out; a request beside them is still answered while they all wait.
TEST_F(SessionRunTest, ClientsThatTrickleTheirRequestsLeaveRoomForOthers) {
  Session run({protocol::kCharset, "blank", protocol::kProject, (dir() / "Sans.ufo").string()});
  ASSERT_TRUE(run.announced()) << run.first_line();
  constexpr int kSlow = 32;
  std::vector<support::UniqueFd> slow;
  for (int i = 0; i < kSlow; ++i) {
    support::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(run.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Ends in the middle of the Host line. Without the blank line that closes the headers the
    // server has to keep waiting for the rest.
    const std::string part = "GET /api/project HTTP/1.1\r\nHost: 127.0.0.1:";
    ASSERT_EQ(::send(fd.get(), part.data(), part.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(part.size()));
    // The vector keeps the socket open; otherwise it would close at the end of this turn and free
    // its worker.
    slow.push_back(std::move(fd));
  }
  httplib::Client client("127.0.0.1", run.port());
  auto response = client.Get("/api/project");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  // Every slow connection was still waiting when the answer came: none had been given up on
  // to make room.
  for (const auto& fd : slow) {
    char byte = 0;
    // On an open connection with nothing to read, this returns -1 with EAGAIN. A connection closed
    // by the server would give 0, and an error reply would give 1. The error code is checked as
    // well because a reset also returns -1.
    EXPECT_EQ(::recv(fd.get(), &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
  }
}

}  // namespace
}  // namespace kavlo_local
