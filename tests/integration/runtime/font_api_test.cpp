// The font API over real files: reads from the project in memory, writes that change exactly
// the files they must (compared byte for byte before and after), refusals that change nothing,
// change notices for the runtime's own writes and for other programs' edits, and UFOs that
// fontTools' ufoLib reads back.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "runtime_session.hpp"
#include "support/atomic_file.hpp"
#include "support/owner_record.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/url.hpp"
#include "tree_snapshot.hpp"

namespace kavlo_local {
namespace {

using nlohmann::json;
// Runs a real runtime on a throwaway copy of the font fixtures, sends it HTTP requests and then
// looks at both the replies and the files on disk. SetUp makes the copy, a test may edit files in
// it, and open() starts the session that call() and its helpers talk to. Revisions link the
// requests: a read returns one, a write presents it as If-Match, and a successful save returns the
// one to use next. Write tests take a snapshot() of the UFO before and after, and differences()
// names the files that changed.
const fs::path kFixtures = KAVLO_FONT_FIXTURES;

// Status 0 means that no HTTP answer came, since call() then returns a default Reply. An answer
// that is not JSON leaves a discarded value in body.
struct Reply {
  int status = 0;
  json body;
  std::string etag;
};

// The paths whose entries differ between two snapshots.
std::set<std::string> differences(const std::map<std::string, std::string>& before,
                                  const std::map<std::string, std::string>& after) {
  // The first pass finds removed and altered paths, the second added ones. With before {a: 1, b:
  // 2} and after {b: 3, c: 4}, the first gives a and b, the second c.
  std::set<std::string> changed;
  for (const auto& [path, value] : before) {
    auto found = after.find(path);
    if (found == after.end() || found->second != value) changed.insert(path);
  }
  for (const auto& [path, value] : after) {
    if (!before.count(path)) changed.insert(path);
  }
  return changed;
}

class FontApiTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may use m_dir without
  // checking it.
  void SetUp() override {
    auto made = support::TempDir::create("kavlo-font-api-test-");
    ASSERT_TRUE(made) << made.error();
    m_dir.emplace(std::move(*made));
    fs::copy(kFixtures, dir(), fs::copy_options::recursive);
  }

  // `project` is a file name inside the copied fixtures. Tests that prepare files by hand do it
  // before this call, so that the runtime meets them when it opens the project.
  void open(const std::string& project) {
    m_run.emplace(std::vector<std::string>{protocol::kOpenExisting, protocol::kProject,
                                           (dir() / project).string()});
    ASSERT_TRUE(m_run->announced()) << m_run->first_line();
  }

  const fs::path& dir() const { return m_dir->path(); }
  fs::path ufo() const { return dir() / "Edit.ufo"; }
  std::map<std::string, std::string> snapshot() const { return support::testing::snapshot(ufo()); }

  // Without `if_match` no If-Match header is sent, which is how the tests make an unconditional
  // write. A method other than GET, PUT or DELETE goes out as POST.
  Reply call(const std::string& method, const std::string& path, const json& body = nullptr,
             std::optional<std::string> if_match = std::nullopt) {
    httplib::Client client("127.0.0.1", m_run->port());
    client.set_read_timeout(30);
    httplib::Headers headers;
    if (if_match) headers.emplace("If-Match", *if_match);
    // A null body becomes empty text, not the JSON word null.
    std::string text = body.is_null() ? "" : body.dump();
    httplib::Result result = method == "GET"      ? client.Get(path, headers)
                             : method == "PUT"    ? client.Put(path, headers, text, "application/json")
                             : method == "DELETE" ? client.Delete(path, headers, text, "application/json")
                                                  : client.Post(path, headers, text, "application/json");
    if (!result) return {};
    // Parsing with exceptions off turns a malformed body into a discarded value, so the test fails
    // at its own comparison instead of by a throw.
    return {result->status, json::parse(result->body, nullptr, false),
            result->get_header_value("ETag")};
  }

  // The name is encoded here, but `query` is appended as it stands: it starts with "&" and its
  // values must be encoded already, as in "&source=Edit%20Sketch".
  json glyph(const std::string& name, const std::string& query = "") {
    return call("GET", "/api/glyph?name=" + support::percent_encode_component(name) + query).body;
  }

  // The name in the address is taken from the glyph, so the two agree; the test of a mismatch uses
  // call() directly. `if_match` is sent unchanged, which lets tests try bare, quoted and weak
  // forms of a revision.
  Reply put_glyph(const json& glyph, std::optional<std::string> if_match,
                  const std::string& query = "") {
    return call("PUT",
                "/api/glyph?name=" +
                    support::percent_encode_component(glyph["name"].get<std::string>()) + query,
                glyph, if_match);
  }

  // Waits for notices after `since` until `done` holds for the ones gathered, or a generous
  // while has passed (a bound on waiting, far beyond any delay a slow build gives).
  json notices_until(uint64_t since, const std::function<bool(const json&)>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    json gathered = json::array();
    // `done` gets the whole list gathered so far, not just the latest notices, and is first asked
    // with an empty array before any request is made.
    while (!done(gathered)) {
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "the awaited notices did not come: " << gathered;
        break;
      }
      Reply reply = call("GET", "/api/changes?since=" + std::to_string(since));
      if (reply.status != 200) {
        ADD_FAILURE() << "no answer from /api/changes";
        break;
      }
      for (const auto& change : reply.body["changes"]) gathered.push_back(change);
      // Moving on to the returned number keeps the next request from gathering the same notices
      // twice.
      since = reply.body["seq"];
    }
    return gathered;
  }

  // Read this before causing a change: the number then lies before the notices of that change, and
  // notices_until() can start from it.
  uint64_t current_seq() { return call("GET", "/api/changes").body["seq"]; }

  // Members are destroyed in reverse order, so the session in m_run goes before the folder it
  // works in is removed.
  std::optional<support::TempDir> m_dir;
  std::optional<Session> m_run;
};

TEST_F(FontApiTest, ReadsTheWholeModel) {
  open("Edit.ufo");
  json project = call("GET", "/api/project").body;
  EXPECT_EQ(project["kind"], "ufo");
  EXPECT_EQ(project["readOnly"], nullptr);
  ASSERT_EQ(project["sources"].size(), 1u);
  EXPECT_EQ(project["sources"][0]["id"], "Edit");
  EXPECT_EQ(project["sources"][0]["familyName"], "Edit");

  json layers = call("GET", "/api/layers").body;
  EXPECT_EQ(layers["layers"], json::parse(R"([{"name": "public.default", "default": true},
                                              {"name": "public.background", "default": false}])"));

  json list = call("GET", "/api/glyphs").body;
  std::vector<std::string> names;
  for (const auto& item : list["glyphs"]) names.push_back(item["name"]);
  // This is the font's own order, not an alphabetical one; the indexes below rely on it, with "O"
  // at 1.
  EXPECT_EQ(names, (std::vector<std::string>{"space", "O", "a", "acutecomb", "aacute"}));
  EXPECT_EQ(list["glyphs"][1]["unicodes"], json::array({0x4F}));
  EXPECT_EQ(list["glyphs"][1]["width"], 700);

  json outlines = call("GET", "/api/outlines").body;
  ASSERT_EQ(outlines["glyphs"].size(), 5u);
  json o = outlines["glyphs"][1];
  // The bulk listing and the single read must give the same JSON, revision included, so that a
  // glyph taken from either can be saved.
  EXPECT_EQ(o, glyph("O"));
  EXPECT_EQ(o["height"], 1000);
  EXPECT_EQ(o["note"], "Round, slightly squared.");
  EXPECT_EQ(o["contours"][0]["identifier"], "c1");
  EXPECT_EQ(o["contours"][0]["points"][0],
            json::parse(R"({"x": 350, "y": -10, "type": "curve", "smooth": true, "name": "bottom",
                            "identifier": "p1"})"));
  EXPECT_EQ(o["anchors"][0]["name"], "top");
  EXPECT_EQ(o["guidelines"][1], json::parse(R"({"x": 350, "y": 0, "angle": 90, "name": null,
                                                "color": "0,0,1,1", "identifier": "g1"})"));
  EXPECT_EQ(o["lib"]["org.example.weight"], 0.5);
  json aacute = glyph("aacute");
  // The transform holds the four matrix numbers and then the offset: here no scaling or turning,
  // moved 260 units to the right. An absent identifier is given as null.
  EXPECT_EQ(aacute["components"][1],
            json::parse(R"({"base": "acutecomb", "transform": [1, 0, 0, 1, 260, 0], "identifier": null})"));

  Reply a = call("GET", "/api/glyph?name=a");
  // The ETag is the body's revision in double quotes, so a client can use either for If-Match.
  EXPECT_EQ(a.etag, "\"" + a.body["revision"].get<std::string>() + "\"");
  // The same name in another layer is another glyph, here one with quadratic points.
  EXPECT_EQ(glyph("a", "&layer=public.background")["contours"][0]["points"][1]["type"], "qcurve");
  EXPECT_EQ(call("GET", "/api/glyph?name=nothing").status, 404);
  EXPECT_EQ(call("GET", "/api/glyphs?layer=nothing").status, 404);

  json info = call("GET", "/api/font").body;
  EXPECT_EQ(info["info"]["openTypeOS2VendorID"], "KAVL");
  json kerning = call("GET", "/api/kerning").body;
  EXPECT_EQ(kerning["kerning"]["O"]["a"], -12.5);
  EXPECT_EQ(kerning["groups"]["public.kern1.a"], json::array({"a", "aacute"}));
}

TEST_F(FontApiTest, ADesignspaceSourceReadsItsLayer) {
  open("Edit.designspace");
  json project = call("GET", "/api/project").body;
  EXPECT_EQ(project["kind"], "designspace");
  ASSERT_EQ(project["sources"].size(), 2u);
  EXPECT_EQ(project["sources"][0]["default"], true);
  // The id contains a space, so the addresses below write it as Edit%20Sketch.
  EXPECT_EQ(project["sources"][1]["id"], "Edit Sketch");
  EXPECT_EQ(project["sources"][1]["layer"], "public.background");
  EXPECT_EQ(project["sources"][1]["default"], false);
  EXPECT_EQ(project["axes"][0]["map"], json::parse("[[100, 20], [400, 80], [900, 180]]"));
  EXPECT_EQ(project["instances"][0]["styleName"], "Medium");
  // The first page's listing names the layer too, and counts its glyphs, not the UFO's.
  EXPECT_EQ(project["masters"][1]["layer"], "public.background");
  // The designspace's second source is a layer of the same UFO, so it counts the one glyph drawn
  // there, not the five of the default layer.
  EXPECT_EQ(project["masters"][1]["glyph_count"], 1);
  EXPECT_EQ(project["masters"][0]["layer"], nullptr);

  json sketch = call("GET", "/api/glyphs?source=Edit%20Sketch").body;
  EXPECT_EQ(sketch["layer"], nullptr);  // the source's own layer
  ASSERT_EQ(sketch["glyphs"].size(), 1u);
  json a = glyph("a", "&source=Edit%20Sketch");
  a["width"] = 530;
  auto before = snapshot();
  Reply saved = put_glyph(a, a["revision"], "&source=Edit%20Sketch");
  ASSERT_EQ(saved.status, 200) << saved.body;
  // Naming the source is enough to direct the save to its layer: the file under glyphs.background
  // changes and the default layer's "a" stays as it was.
  EXPECT_EQ(differences(before, snapshot()), std::set<std::string>{"glyphs.background/a.glif"});
  EXPECT_EQ(call("GET", "/api/glyphs?source=Nothing").status, 404);
}

TEST_F(FontApiTest, SavingWhatWasReadChangesNoFile) {
  open("Edit.ufo");
  auto before = snapshot();
  for (const std::string layer : {"public.default", "public.background"}) {
    json outlines = call("GET", "/api/outlines?layer=" + layer).body;
    for (const auto& item : outlines["glyphs"]) {
      // The revision is sent as a weak tag, W/"...", a form the runtime has to accept like the
      // bare revision used elsewhere.
      Reply saved = put_glyph(item, "W/\"" + item["revision"].get<std::string>() + "\"",
                              "&layer=" + layer);
      EXPECT_EQ(saved.status, 200) << saved.body;
      // Equal content keeps its revision, so a save without changes does not make other clients'
      // copies stale.
      EXPECT_EQ(saved.body["revision"], item["revision"]);
    }
  }
  json info = call("GET", "/api/font").body;
  EXPECT_EQ(call("PUT", "/api/font", info, info["revision"]).status, 200);
  json kerning = call("GET", "/api/kerning").body;
  EXPECT_EQ(call("PUT", "/api/kerning", kerning, kerning["revision"]).status, 200);
  // Compared after all the saves, in both layers and in the font info, groups and kerning, so a
  // mere change of formatting in one of those files would show.
  EXPECT_EQ(snapshot(), before);
}

TEST_F(FontApiTest, ASavedGlyphIsTheOnlyFileThatChanges) {
  open("Edit.ufo");
  auto before = snapshot();
  json o = glyph("O");
  // 560.25 has an exact binary form, so the later comparison needs no tolerance.
  o["contours"][0]["points"][1]["x"] = 560.25;
  o["lib"]["org.example.new"] = json{{"$data", "AAEC"}};
  Reply saved = put_glyph(o, o["revision"]);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_NE(saved.body["revision"], o["revision"]);
  EXPECT_EQ(saved.etag, "\"" + saved.body["revision"].get<std::string>() + "\"");
  EXPECT_EQ(differences(before, snapshot()), std::set<std::string>{"glyphs/O_.glif"});
  json read = glyph("O");
  EXPECT_EQ(read["contours"][0]["points"][1]["x"], 560.25);
  EXPECT_EQ(read["lib"]["org.example.weight"], 0.5);
  EXPECT_EQ(read["lib"]["org.example.new"], json({{"$data", "AAEC"}}));
  // The revision returned by the save is the one a new read gives, so a client can save again
  // without reading first.
  EXPECT_EQ(read["revision"], saved.body["revision"]);
}

TEST_F(FontApiTest, StaleAndUnconditionalWritesAreRefused) {
  open("Edit.ufo");
  json a = glyph("a");
  json changed = a;
  changed["width"] = 600;
  // This accepted save is what makes the revision in `a` stale for the requests below.
  ASSERT_EQ(put_glyph(changed, a["revision"]).status, 200);
  auto before = snapshot();
  Reply stale = put_glyph(a, a["revision"]);
  EXPECT_EQ(stale.status, 412);
  // The refusal carries the glyph's current revision, which tells the client what its copy is
  // behind.
  EXPECT_EQ(stale.body["revision"], glyph("a")["revision"]);
  // 428 means that the condition is missing, 412 that it was given and does not match. Both leave
  // the files alone.
  EXPECT_EQ(put_glyph(a, std::nullopt).status, 428);
  // "0" creates, and is stale once the glyph exists.
  EXPECT_EQ(put_glyph(a, "0").status, 412);
  EXPECT_EQ(call("DELETE", "/api/glyph?name=a", nullptr, a["revision"]).status, 412);
  json info = call("GET", "/api/font").body;
  EXPECT_EQ(call("PUT", "/api/font", info).status, 428);
  EXPECT_EQ(call("PUT", "/api/font", info, "\"1234\"").status, 412);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(FontApiTest, BadInputIsRefusedAndChangesNothing) {
  open("Edit.ufo");
  auto before = snapshot();
  json a = glyph("a");
  std::string revision = a["revision"];
  // Copies a valid glyph and replaces whole top-level members, so that a case is wrong in the one
  // respect it names.
  auto with = [&](const json& change) {
    json body = a;
    body.update(change);
    return body;
  };
  // The request method is not listed but derived in the loop: a null body means DELETE, a path
  // containing "rename" POST, and the rest PUT.
  struct Case {
    const char* what;
    std::string path;
    json body;
    int status;
    const char* says;
  };
  // Several values sit just past a limit: 0x110000 is one above the last code point, 0x10FFFF, and
  // the long name has 256 bytes where 255 are allowed. "aacute" is built from "a", so using it as
  // a component of "a" closes a cycle. The literal "\x01" "a" is split because "\x01a" would be
  // read as one character, 0x1A.
  const Case cases[] = {
      {"not the model", "/api/glyph?name=a", json::array({1, 2}), 400, "JSON object"},
      {"name differs", "/api/glyph?name=a", with({{"name", "b"}}), 400, "is not"},
      {"unicode out of range", "/api/glyph?name=a", with({{"unicodes", {0x110000}}}), 400,
       "0x10FFFF"},
      {"component cycle", "/api/glyph?name=a",
       with({{"components", {{{"base", "aacute"}, {"transform", {1, 0, 0, 1, 0, 0}}}}}}), 400,
       "contain itself"},
      {"name GLIF does not allow", "/api/glyph?name=%01a", with({{"name", "\x01" "a"}}), 400,
       "control characters"},
      {"name too long", "/api/glyph?name=" + std::string(256, 'n'),
       with({{"name", std::string(256, 'n')}}), 400, "255 bytes"},
      {"rename to a name GLIF does not allow", "/api/glyph/rename?name=a",
       json{{"newName", "a\tb"}}, 400, "control characters"},
      {"unknown source", "/api/glyph?name=a&source=Bold", a, 400, "no source"},
      {"unknown layer", "/api/glyph?name=a&layer=sketch", a, 400, "no layer"},
      {"delete a used glyph", "/api/glyph?name=a", nullptr, 409,
       "The glyph \"a\" is used as a component by \"aacute\"."},
      {"rename onto a glyph", "/api/glyph/rename?name=a", json{{"newName", "O"}}, 409,
       "already a glyph"},
      {"font info not an object", "/api/font", json{{"info", "x"}}, 400, "object"},
      {"kerning value not a number", "/api/kerning",
       json{{"groups", json::object()}, {"kerning", {{"a", {{"b", "wide"}}}}}}, 400, "Kerning"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    std::string method = test.body.is_null() ? "DELETE"
                         : test.path.find("rename") != std::string::npos ? "POST"
                                                                          : "PUT";
    // The glyph's current revision goes with the cases, so a refused glyph request is refused for
    // its content and not as stale or unconditional.
    Reply reply = call(method, test.path, test.body, revision);
    EXPECT_EQ(reply.status, test.status);
    // A reply without an error text gives "", which makes the search below fail with a readable
    // message.
    std::string text = reply.body.value("error", "");
    EXPECT_NE(text.find(test.says), std::string::npos) << text;
  }
  EXPECT_EQ(snapshot(), before);
}

// A folder that refuses new files while it lives: by its mode for a user, by the immutable flag
// for root, whom modes do not stop.
struct LockedFolder {
  // `refusal` is both the errno a blocked write should give and the record of which lock was used,
  // so the destructor undoes the same one. A folder without write permission gives EACCES, an
  // immutable one EPERM.
  explicit LockedFolder(fs::path folder) : path(std::move(folder)) {
    refusal = ::geteuid() == 0 ? EPERM : EACCES;
    if (refusal == EPERM) {
      chattr("+i");
    } else {
      fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
    }
  }
  // Without this the fixture could not remove the files in the folder when the test ends.
  ~LockedFolder() {
    if (refusal == EPERM) {
      chattr("-i");
    } else {
      fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    }
  }
  void chattr(const char* flag) {
    auto child = support::spawn({{"/usr/bin/chattr", flag, path.string()},
                                 {},
                                 support::Stdio::kNull,
                                 support::Stdio::kNull,
                                 support::Stdio::kNull});
    // Waits so that the flag is set before the caller goes on. The result is ignored because
    // holds() tests whether the lock works.
    if (child) (void)wait_for_exit(*child, std::chrono::seconds(60));
  }
  // Tries to create a file instead of trusting the mode or flag, since a file system may not
  // support the flag and root may lack the right to set it. True means that the attempt was
  // refused.
  bool holds() const {
    std::ofstream probe(path / "probe");
    if (!probe) return true;
    fs::remove(path / "probe");
    return false;
  }
  fs::path path;
  int refusal = 0;
};

TEST_F(FontApiTest, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  open("Edit.ufo");
  json a = glyph("a");
  a["width"] = 600;
  auto before = snapshot();
  Reply reply;
  {
    // The inner scope lifts the lock before the checks that follow; `reply` is declared outside it
    // so that its status can still be read there.
    LockedFolder locked(ufo() / "glyphs");
    if (!locked.holds()) GTEST_SKIP() << "this system lets every write into the folder";
    reply = put_glyph(a, a["revision"]);
    // The message names the glyph's own file, not a temporary one, and gives the system's reason.
    EXPECT_EQ(reply.body["error"], (ufo() / "glyphs" / "a.glif").string() + ": " +
                                       std::strerror(locked.refusal));
  }
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(snapshot(), before);
  // The glyph in memory keeps its old width as well: a failed save must not leave the runtime
  // showing 600 while the file says 520.
  EXPECT_EQ(glyph("a")["width"], 520);
}

TEST_F(FontApiTest, NewGlyphsTakeTheUfoFileNameAndJoinTheLists) {
  open("Edit.ufo");
  auto before = snapshot();
  json glyph = {{"name", "A.alt"}, {"unicodes", json::array()}, {"width", 600}};
  // Revision "0" stands for a glyph that does not exist yet, so this condition permits creation.
  // The quoted form works like the bare one below.
  Reply made = put_glyph(glyph, "\"0\"");
  ASSERT_EQ(made.status, 200) << made.body;
  // UFO file names put an underscore after a capital letter: "A.alt" becomes A_.alt.glif, which
  // stays apart from a.alt.glif even where case is ignored. contents.plist maps the name to the
  // file, and lib.plist is where a UFO keeps its glyph order.
  EXPECT_EQ(differences(before, snapshot()),
            (std::set<std::string>{"glyphs/A_.alt.glif", "glyphs/contents.plist", "lib.plist"}));
  std::string contents = read_text(ufo() / "glyphs" / "contents.plist");
  // The closing </dict> in the searched text shows that the new entry was added at the end,
  // leaving the existing ones in their order.
  EXPECT_NE(contents.find("<key>A.alt</key>\n\t<string>A_.alt.glif</string>\n</dict>"),
            std::string::npos);
  json list = call("GET", "/api/glyphs").body;
  ASSERT_FALSE(list["glyphs"].empty());
  EXPECT_EQ(list["glyphs"].back()["name"], "A.alt");
  // A name that differs only in case gets a file of its own.
  Reply lower = put_glyph({{"name", "a.alt"}, {"width", 10}}, "0");
  ASSERT_EQ(lower.status, 200);
  EXPECT_TRUE(fs::exists(ufo() / "glyphs" / "a.alt.glif"));
}

TEST_F(FontApiTest, RenamingUpdatesUsersKerningAndGroups) {
  open("Edit.ufo");
  auto before = snapshot();
  json a = glyph("a");
  Reply renamed = call("POST", "/api/glyph/rename?name=a", json{{"newName", "a.ss01"}}, a["revision"]);
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.body["name"], "a.ss01");
  // The list covers the old and the new glyph file and the files that mention the name: the
  // composite that uses it, the contents, the glyph order, the groups and the kerning.
  EXPECT_EQ(differences(before, snapshot()),
            (std::set<std::string>{"glyphs/a.glif", "glyphs/a.ss01.glif", "glyphs/aacute.glif",
                                   "glyphs/contents.plist", "lib.plist", "groups.plist",
                                   "kerning.plist"}));
  EXPECT_EQ(glyph("aacute")["components"][0]["base"], "a.ss01");
  EXPECT_EQ(glyph("aacute")["components"][0]["identifier"], "k1");
  json kerning = call("GET", "/api/kerning").body;
  EXPECT_EQ(kerning["groups"]["public.kern1.a"], json::array({"a.ss01", "aacute"}));
  // Comparing the whole row proves that the old key "a" is gone and not merely joined by the new
  // one.
  EXPECT_EQ(kerning["kerning"]["O"], json({{"a.ss01", -12.5}}));
  EXPECT_EQ(glyph("a.ss01")["anchors"][0]["name"], "top");
  EXPECT_EQ(call("GET", "/api/glyph?name=a").status, 404);
  // The background layer's "a" is a glyph of its own.
  EXPECT_EQ(call("GET", "/api/glyph?name=a&layer=public.background").status, 200);
}

TEST_F(FontApiTest, DeletingAndAddingLayers) {
  open("Edit.ufo");
  json aacute = glyph("aacute");
  auto before = snapshot();
  // This delete is allowed because no glyph uses "aacute" as a component; deleting "a", which
  // "aacute" uses, is refused with 409.
  Reply deleted = call("DELETE", "/api/glyph?name=aacute", nullptr, aacute["revision"]);
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  // A deleted glyph has revision "0", the same value a client sends to create one.
  EXPECT_EQ(deleted.body["revision"], "0");
  EXPECT_EQ(differences(before, snapshot()),
            (std::set<std::string>{"glyphs/aacute.glif", "glyphs/contents.plist", "lib.plist"}));
  EXPECT_FALSE(fs::exists(ufo() / "glyphs" / "aacute.glif"));

  Reply layer = call("POST", "/api/layers", json{{"name", "Sketch"}});
  ASSERT_EQ(layer.status, 200) << layer.body;
  // A new layer gets its folder and contents.plist at once, before it has a glyph. The folder name
  // follows the capital-letter rule too, so "Sketch" gives S_ketch.
  EXPECT_TRUE(fs::exists(ufo() / "glyphs.S_ketch" / "contents.plist"));
  EXPECT_EQ(call("POST", "/api/layers", json{{"name", "Sketch"}}).status, 409);
  // Existence is judged per layer: "0" is accepted here although the default layer already has an
  // "a".
  Reply drawn = put_glyph({{"name", "a"}, {"width", 1}}, "0", "&layer=Sketch");
  EXPECT_EQ(drawn.status, 200) << drawn.body;
  EXPECT_TRUE(fs::exists(ufo() / "glyphs.S_ketch" / "a.glif"));
}

TEST_F(FontApiTest, KeepsUnknownPartsOfAGlifWhenAGlyphIsSaved) {
  std::string text = read_text(ufo() / "glyphs" / "a.glif");
  // The counts passed to replace are the lengths of the searched texts, 8 for the closing tag and
  // 13 for the attribute with its "/>". One edit adds an unknown element, the other an unknown
  // attribute on a point.
  text.replace(text.find("</glyph>"), 8, "  <org.example.extra value=\"kept\"/>\n</glyph>");
  text.replace(text.find("type=\"line\"/>"), 13, "type=\"line\" org.example.weight=\"3\"/>");
  // The unnamed stream is closed at the end of the statement, so the text is in the file before
  // the runtime opens the project.
  std::ofstream(ufo() / "glyphs" / "a.glif") << text;
  open("Edit.ufo");
  json a = glyph("a");
  a["width"] = 530;
  ASSERT_EQ(put_glyph(a, a["revision"]).status, 200);
  std::string written = read_text(ufo() / "glyphs" / "a.glif");
  EXPECT_NE(written.find("<advance width=\"530\"/>"), std::string::npos);
  EXPECT_NE(written.find("<org.example.extra value=\"kept\"/>"), std::string::npos) << written;
  EXPECT_NE(written.find("org.example.weight=\"3\""), std::string::npos) << written;
}

TEST_F(FontApiTest, OpeningRemovesOnlyTheTemporaryFilesOfEndedRuns) {
  // What a save killed between writing its temporary file and the rename leaves goes when the
  // project opens; a file of another program, or of a writer still running (this test), stays.
  auto self = support::this_process();
  ASSERT_TRUE(self);
  // The process id is that of this running test, but the start time is one higher and fits no such
  // process. It stands for an ended run whose id was taken over, so checking the id alone would
  // wrongly keep the file.
  const support::Owner ended{self->pid, self->start_time + 1};
  const std::string prefix(support::kTemporaryPrefix);
  const fs::path killed = ufo() / "glyphs.background" /
                          (prefix + support::owner_text(ended, '-') + "-K7x2Qa");
  // This name lacks the runtime's own prefix and owner, so the runtime cannot claim the file and
  // must leave it.
  const fs::path others = ufo() / "glyphs" / ".tmpK7x2Qa";
  // The owner tag names this test's process, which is still running, so the file counts as being
  // written.
  const fs::path running = ufo() / "glyphs" / (prefix + support::owner_tag() + "Ab3xY9");
  for (const auto& path : {killed, others, running}) {
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<glyph name=\"a\"";
  }
  open("Edit.ufo");
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(others));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_EQ(glyph("a")["width"], 520);
}

TEST_F(FontApiTest, AGlifFormatTheRuntimeDoesNotWriteOpensReadOnly) {
  std::string text = read_text(ufo() / "glyphs" / "space.glif");
  // 10 is the length of format="2"; the file keeps that format and gains a minor version that the
  // runtime does not write.
  text.replace(text.find("format=\"2\""), 10, "format=\"2\" formatMinor=\"7\"");
  std::ofstream(ufo() / "glyphs" / "space.glif") << text;
  open("Edit.ufo");
  json project = call("GET", "/api/project").body;
  ASSERT_TRUE(project["readOnly"].is_string());
  EXPECT_NE(project["readOnly"].get<std::string>().find("space.glif"), std::string::npos);
  auto before = snapshot();
  json a = glyph("a");
  a["width"] = 1;
  // "a" itself has a supported format, but one unsupported glyph file makes the whole project
  // read-only, so its save is refused too.
  EXPECT_EQ(put_glyph(a, a["revision"]).status, 409);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(FontApiTest, ChangesAnnounceOwnWritesAndOtherProgramsEdits) {
  open("Edit.ufo");
  json first = call("GET", "/api/changes").body;
  // Asked without `since`, the runtime returns no past changes but the current number, from which
  // this client starts.
  EXPECT_EQ(first["changes"], json::array());
  EXPECT_EQ(first["reset"], false);
  uint64_t since = first["seq"];

  json a = glyph("a");
  a["width"] = 510;
  ASSERT_EQ(put_glyph(a, a["revision"]).status, 200);
  // Another program edits a glyph and the font info.
  std::string o = read_text(ufo() / "glyphs" / "O_.glif");
  o.replace(o.find("width=\"700\""), 11, "width=\"710\"");
  // The edit is written under another name and renamed into place, so the runtime cannot read a
  // half-written glyph under the real name.
  fs::path temporary = ufo() / "glyphs" / "O_.glif.new";
  std::ofstream(temporary) << o;
  fs::rename(temporary, ufo() / "glyphs" / "O_.glif");

  // The notice must list exactly the one given name, unless `name` is empty, which matches any
  // list. `external` separates other programs' edits from the runtime's own writes.
  auto has = [](const json& list, const std::string& kind, const std::string& name, bool external) {
    for (const auto& change : list) {
      if (change["kind"] == kind && change["external"] == external &&
          (name.empty() || change["names"].get<std::vector<std::string>>() ==
                               std::vector<std::string>{name})) {
        return true;
      }
    }
    return false;
  };
  json seen = notices_until(since, [&](const json& list) { return has(list, "glyphs", "O", true); });
  EXPECT_TRUE(has(seen, "glyphs", "a", false)) << seen;
  // The runtime's own write is not announced again as another program's.
  EXPECT_FALSE(has(seen, "glyphs", "a", true)) << seen;
  // A notice is useful only if the next read shows the new state, so the changed width has to be
  // in memory by now.
  EXPECT_EQ(glyph("O")["width"], 710);
  // This number is far beyond those used in the test, so the runtime cannot continue from it and
  // tells the client through `reset` to start over.
  EXPECT_EQ(call("GET", "/api/changes?since=999999").body["reset"], true);
}

TEST_F(FontApiTest, AGitCheckoutUnderAnOpenProjectIsAnnounced) {
  // A repository of the fixture with a second commit that widens "a" and "O".
  auto git = [&](std::vector<std::string> arguments) {
    // The -C option runs git inside the copied fixtures, and the name and email given here let it
    // commit on a machine without a git identity.
    std::vector<std::string> argv = {KAVLO_GIT, "-C", dir().string(), "-c", "user.name=kavlo",
                                     "-c", "user.email=kavlo@example.com"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto child = support::spawn({argv, {}, support::Stdio::kNull, support::Stdio::kNull});
    ASSERT_TRUE(child) << child.error();
    ASSERT_EQ(wait_for_exit(*child, std::chrono::seconds(60)), 0) << arguments.front();
  };
  git({"init", "-q"});
  git({"add", "-A"});
  git({"commit", "-q", "-m", "first"});
  std::string a = read_text(ufo() / "glyphs" / "a.glif");
  a.replace(a.find("width=\"520\""), 11, "width=\"530\"");
  std::ofstream(ufo() / "glyphs" / "a.glif") << a;
  std::string o = read_text(ufo() / "glyphs" / "O_.glif");
  o.replace(o.find("width=\"700\""), 11, "width=\"710\"");
  std::ofstream(ufo() / "glyphs" / "O_.glif") << o;
  git({"commit", "-q", "-a", "-m", "second"});
  // Opened after the second commit, so the runtime starts with the widths 530 and 710 and has to
  // notice the checkout that brings back 520 and 700.
  open("Edit.ufo");
  ASSERT_EQ(glyph("a")["width"], 530);
  // A glyph the checkout leaves alone is taken over from memory, outline and all.
  const json untouched = glyph("aacute");
  // Taken before the checkout, so that a notice sent while git is still running is not missed.
  uint64_t since = current_seq();

  git({"checkout", "-q", "HEAD~1"});
  // The checkout may be announced in one notice or spread over several, so names are collected
  // until both are there. The predicate sees earlier notices again, which a set absorbs.
  std::set<std::string> named;
  notices_until(since, [&](const json& list) {
    for (const auto& change : list) {
      if (change["kind"] == "glyphs" && change["external"] == true) {
        for (const auto& name : change["names"]) named.insert(name);
      }
    }
    return named.count("a") && named.count("O");
  });
  EXPECT_EQ(glyph("a")["width"], 520);
  EXPECT_EQ(glyph("O")["width"], 700);
  // The whole JSON is compared, so a lost outline or a changed revision would show, not only a
  // wrong width.
  EXPECT_EQ(glyph("aacute"), untouched);
}

TEST_F(FontApiTest, AnExportCompilesWhatWasSaved) {
  open("Edit.ufo");
  json a = glyph("a");
  // 611 differs from the fixture's 520, so an export made from the old state would be noticed.
  a["width"] = 611;
  ASSERT_EQ(put_glyph(a, a["revision"]).status, 200);
  Reply prepared = call("POST", "/api/export", json{{"format", "ttf"}});
  ASSERT_EQ(prepared.status, 200) << prepared.body;
  // The download is binary, so it needs a client of its own: call() would try to parse the font as
  // JSON.
  httplib::Client client("127.0.0.1", m_run->port());
  auto font = client.Get("/api/download/" + prepared.body["token"].get<std::string>());
  ASSERT_TRUE(font);
  ASSERT_EQ(font->status, 200);

  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  // FreeType reads from this memory without copying it, so `font` has to outlive the face.
  ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(font->body.data()),
                               static_cast<FT_Long>(font->body.size()), 0, &face),
            0);
  // Without scaling the metrics stay in font units, so the advance can be compared with 611
  // directly.
  ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, 'a'), FT_LOAD_NO_SCALE), 0);
  EXPECT_EQ(face->glyph->metrics.horiAdvance, 611);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST_F(FontApiTest, WrittenUfosValidateWithUfoLib) {
  open("Edit.ufo");
  json o = glyph("O");
  // A guideline with only a `y` is horizontal, a form without `x` and `angle` that the writer has
  // to handle.
  o["guidelines"].push_back({{"y", 100}});
  o["anchors"].push_back({{"name", "bottom"}, {"x", 350}, {"y", 0}});
  ASSERT_EQ(put_glyph(o, o["revision"]).status, 200);
  // One request combines a contour left open by its "move" point, a component, and a lib list that
  // mixes an integer, a real, a string and a boolean.
  ASSERT_EQ(put_glyph({{"name", "b"},
                       {"unicodes", {98}},
                       {"width", 500},
                       {"contours",
                        {{{"points",
                           {{{"x", 0}, {"y", 0}, {"type", "move"}},
                            {{"x", 100}, {"y", 100}, {"type", "line"}, {"name", "end"}}}}}}},
                       {"components", {{{"base", "a"}, {"transform", {1, 0, 0, 1, 10, 0}}}}},
                       {"lib", {{"org.example.list", {1, 2.5, "three", true}}}}},
                      "0")
                .status,
            200);
  // "aacute" uses this glyph as a component, so the rename rewrites the composite as well and
  // ufoLib gets to read both.
  ASSERT_EQ(call("POST", "/api/glyph/rename?name=acutecomb", json{{"newName", "acute.case"}},
                 glyph("acutecomb")["revision"])
                .status,
            200);
  ASSERT_EQ(call("POST", "/api/layers", json{{"name", "Sketch"}}).status, 200);
  json info = call("GET", "/api/font").body;
  info["info"]["xHeight"] = 510;
  ASSERT_EQ(call("PUT", "/api/font", info, info["revision"]).status, 200);

  // The files are read by a separate implementation, which can catch a mistake that the runtime's
  // own reader and writer share.
  auto child = support::spawn({{KAVLO_PYTHON3, KAVLO_UFO_PEER_READ, ufo().string()}});
  ASSERT_TRUE(child) << child.error();
  auto status = wait_for_exit(*child, std::chrono::seconds(60));
  EXPECT_EQ(status, 0) << "ufoLib refused what kavlo-local wrote";
}

}  // namespace
}  // namespace kavlo_local
