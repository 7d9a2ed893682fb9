// What kavlo-local does for the shell and the editor page besides showing glyphs: exports
// handed out by token, duplicates by ticket and revision, families in the chosen folder, and
// the upload echo.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "runtime_session.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local {
namespace {

using nlohmann::json;

// Status 0 with a null body stands for no HTTP response at all, so a dead runtime fails a status
// check instead of crashing the test.
struct Reply {
  int status = 0;
  json body;
};

Reply post(int port, const std::string& path, const std::string& body,
           const httplib::Headers& headers = {}) {
  httplib::Client client("127.0.0.1", port);
  auto response = client.Post(path, headers, body, "application/json");
  if (!response) return {};
  // Parsing without exceptions turns a body that is not JSON into a discarded value, and the
  // status can still be checked.
  return {response->status, json::parse(response->body, nullptr, false)};
}

class ProjectActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = support::TempDir::create("kavlo-actions-test-");
    ASSERT_TRUE(made) << made.error();
    m_dir.emplace(std::move(*made));
    fs::create_directory(session());
    // The runtime is told where the family file will be, but the file does not exist yet. A test
    // that needs a chosen folder writes it later, while the runtime is running.
    m_run.emplace(
        std::vector<std::string>{protocol::kDestination, "new", protocol::kCharset, "basic-latin",
                                 protocol::kProject, (dir() / "Sans.ufo").string()},
        session() / protocol::kFamilyFile);
    ASSERT_TRUE(m_run->announced()) << m_run->first_line();
  }
  const fs::path& dir() const { return m_dir->path(); }
  fs::path session() const { return dir() / "session"; }
  int port() const { return m_run->port(); }

  // Returns the revision as the project's JSON gives it, or an empty string when there is no
  // response.
  std::string revision() {
    httplib::Client client("127.0.0.1", port());
    auto response = client.Get("/api/project");
    return response ? json::parse(response->body)["revision"].get<std::string>() : "";
  }

  // Stores the destination in a session file and returns the request body that names that file, so
  // the request itself never carries a path. The name is fixed: a second call overwrites the first
  // destination, and bodies made earlier then lead to the new one.
  std::string ticket(const fs::path& destination) {
    std::ofstream(session() / "duplicate-Ab3xY9") << destination.string();
    return json({{"ticket", "duplicate-Ab3xY9"}}).dump();
  }

 private:
  // Members are destroyed in reverse order, so the runtime is stopped before its folder is
  // removed. Swapping these two would delete files under a live process.
  std::optional<support::TempDir> m_dir;
  std::optional<Session> m_run;
};

// An export takes two steps: the POST prepares it and answers with a token, then a GET with that
// token fetches the bytes.
TEST_F(ProjectActionsTest, ExportIsDownloadedOnceByItsToken) {
  EXPECT_EQ(post(port(), "/api/export", R"({"format":"ufo"})").status, 400);
  // Format names are case-sensitive, so "OTF" is refused although "otf" is accepted.
  EXPECT_EQ(post(port(), "/api/export", R"({"format":"OTF"})").status, 400);
  EXPECT_EQ(post(port(), "/api/export", R"({"format":"otf","instance":"Sans Bold"})").body,
            json({{"error", "Only a family has instances to export."}}));

  Reply prepared = post(port(), "/api/export", R"({"format":"zip"})");
  ASSERT_EQ(prepared.status, 200);
  std::string token = prepared.body["token"];
  // The token becomes part of the download path as it is, so it may hold only characters that need
  // no escaping in a URL.
  EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]{27}"))) << token;
  EXPECT_EQ(prepared.body["name"], "Sans");

  httplib::Client client("127.0.0.1", port());
  auto download = client.Get("/api/download/" + token);
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->get_header_value("Content-Type"), "application/zip");
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix
  // of a zip entry header. The next check works on the raw archive because zip stores entry names
  // uncompressed.
  EXPECT_EQ(download->body.rfind("PK\x03\x04", 0), 0u);
  EXPECT_NE(download->body.find("Sans.ufo/glyphs/A_.glif"), std::string::npos);
  // The first download used the token up, so the same request now finds nothing.
  EXPECT_EQ(client.Get("/api/download/" + token)->status, 404);
}

// Opens every exported format with FreeType and compares it with the glyph list the runtime
// serves. That list is the reference for count, order and names, so the test holds no glyph names
// of its own apart from "A".
TEST_F(ProjectActionsTest, ExportsFontFilesOfTheProjectsGlyphs) {
  httplib::Client client("127.0.0.1", port());
  auto listed = client.Get("/api/glyphs");
  ASSERT_TRUE(listed);
  json glyphs = json::parse(listed->body)["glyphs"];
  ASSERT_GT(glyphs.size(), 90u);

  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  // The woff and woff2 rounds need a FreeType built with zlib and Brotli support; without it,
  // opening the face fails.
  for (std::string format : {"otf", "ttf", "woff", "woff2"}) {
    SCOPED_TRACE(format);
    Reply prepared = post(port(), "/api/export", json({{"format", format}}).dump());
    ASSERT_EQ(prepared.status, 200) << prepared.body.dump();
    EXPECT_EQ(prepared.body["format"], format);
    EXPECT_EQ(prepared.body["name"], "Sans");
    auto download = client.Get("/api/download/" + prepared.body["token"].get<std::string>());
    ASSERT_TRUE(download);
    ASSERT_EQ(download->status, 200);
    EXPECT_EQ(download->get_header_value("Content-Type"), "font/" + format);
    EXPECT_NE(
        download->get_header_value("Content-Disposition").find("filename=\"Sans." + format + "\""),
        std::string::npos);

    FT_Face face = nullptr;
    // FreeType reads from this buffer without copying it, so `download` must outlive the face.
    // Both belong to one round of the loop, and the face is released at its end.
    ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(download->body.data()),
                                 static_cast<FT_Long>(download->body.size()), 0, &face),
              0);
    EXPECT_STREQ(face->family_name, "Sans");
    EXPECT_EQ(face->num_glyphs, static_cast<FT_Long>(glyphs.size()));
    // The count check above does not stop the test, so the loop is bounded by both sizes to stay
    // within the shorter list.
    for (FT_UInt i = 0; i < glyphs.size() && i < static_cast<FT_UInt>(face->num_glyphs); ++i) {
      char name[64] = {};
      FT_Get_Glyph_Name(face, i, name, sizeof name);
      // Glyph ids follow the order of the served list: glyph i of the font must carry the name of
      // entry i.
      EXPECT_EQ(name, glyphs[i]["name"].get<std::string>());
    }
    // Looks up the character map and uses the glyph id as an index into the served list. An
    // unmapped character gives 0, and the name check would then compare the first entry with "A".
    FT_UInt a = FT_Get_Char_Index(face, 'A');
    ASSERT_LT(a, glyphs.size());
    EXPECT_EQ(glyphs[a]["name"], "A");
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
}

TEST_F(ProjectActionsTest, DuplicateNeedsTicketAndCurrentRevision) {
  fs::path copy = dir() / "Sans Copy.ufo";
  // One ticket serves the whole test. The refusals must leave it usable, because the successful
  // request further down sends the same body.
  std::string body = ticket(copy);
  const std::string current = revision();
  struct Case {
    const char* name;
    std::string body;
    httplib::Headers headers;
    int status;
  };
  // A missing revision gives 428 and an outdated one 412, the HTTP codes for a precondition that
  // is required and one that failed. The three ticket cases send the current revision, so only the
  // ticket can be the reason for their 400.
  const Case refusals[] = {
      {"no revision", body, {}, 428},
      {"stale revision", body, {{"If-Match", "\"0000000000000000\""}}, 412},
      {"ticket outside the pattern", R"({"ticket":"../family"})", {{"If-Match", current}}, 400},
      {"unknown ticket", R"({"ticket":"duplicate-zzzzzz"})", {{"If-Match", current}}, 400},
      {"no ticket", "{}", {{"If-Match", current}}, 400},
  };
  for (const auto& test : refusals) {
    SCOPED_TRACE(test.name);
    Reply reply = post(port(), "/api/duplicate", test.body, test.headers);
    EXPECT_EQ(reply.status, test.status);
    EXPECT_TRUE(reply.body["error"].is_string());
    // Checked after each refusal, so a copy made too early is reported under the case that caused
    // it.
    EXPECT_FALSE(fs::exists(copy));
  }

  // Here the revision is sent in quotes, the way HTTP writes an entity tag; the cases above sent
  // it bare.
  EXPECT_EQ(post(port(), "/api/duplicate", body, {{"If-Match", "\"" + current + "\""}}).status,
            200);
  EXPECT_EQ(read_text(copy / "glyphs" / "contents.plist"),
            read_text(dir() / "Sans.ufo" / "glyphs" / "contents.plist"));
  // The destination now exists, and it must be reported as a conflict instead of being
  // overwritten.
  Reply again = post(port(), "/api/duplicate", body, {{"If-Match", current}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body["error"], "Choose a new name for the duplicate.");
}

// Tries to place a duplicate and then a family inside the project folder, where copying would feed
// on its own output. Both must be refused without leaving anything behind.
TEST_F(ProjectActionsTest, CopiesNeverLandInsideTheProject) {
  const fs::path ufo = dir() / "Sans.ufo";
  // Through this link a path can lead into the project without containing its name, so comparing
  // path text alone would miss it.
  fs::create_directory_symlink(ufo, dir() / "link");
  // Collects every path below the project in a set, so two snapshots compare equal whatever order
  // the directory is read in.
  auto entries = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(ufo)) names.insert(entry.path());
    return names;
  };
  const auto before = entries();
  for (const fs::path& inside : {ufo / "Sans Copy.ufo", dir() / "link" / "Sans Copy.ufo"}) {
    SCOPED_TRACE(inside);
    Reply duplicated = post(port(), "/api/duplicate", ticket(inside), {{"If-Match", revision()}});
    EXPECT_EQ(duplicated.status, 500);
    EXPECT_NE(duplicated.body["error"].get<std::string>().find("into itself"), std::string::npos)
        << duplicated.body;

    // The family folder gets the same parent as the duplicate, so it too is tried once directly
    // and once through the link.
    std::ofstream(session() / protocol::kFamilyFile) << (inside.parent_path() / "Family").string();
    Reply family = post(port(), "/api/family", "{}");
    EXPECT_EQ(family.status, 409);
    EXPECT_NE(family.body["error"].get<std::string>().find("into itself"), std::string::npos)
        << family.body;
    // Catches folders or partial copies left by a refused request, which the status codes would
    // not show.
    EXPECT_EQ(entries(), before);
  }
}

TEST_F(ProjectActionsTest, FamilyIsWrittenIntoTheChosenFolderAndDuplicatesWhole) {
  EXPECT_EQ(post(port(), "/api/family", "{}").status, 409);  // no folder chosen yet
  fs::path folder = dir() / "Sans Family";
  // Written while the runtime is already running, so the request below must read the choice
  // afresh.
  std::ofstream(session() / protocol::kFamilyFile) << folder.string();

  Reply written = post(port(), "/api/family", "{}");
  ASSERT_EQ(written.status, 200) << written.body;
  // The document takes its name from the chosen folder, not from the project, which is still
  // Sans.ufo inside it.
  fs::path document = folder / "Sans Family.designspace";
  EXPECT_EQ(written.body["document"], document.string());
  EXPECT_TRUE(fs::exists(folder / "Sans.ufo" / "glyphs" / "A_.glif"));
  // After the change the sources file must list one master, and its path must be the one in the
  // family folder, not the original project.
  json sources = json::parse(read_text(session() / protocol::kSourcesFile));
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources.begin().value(), (folder / "Sans.ufo").string());

  // A family exports its first master as a font.
  Reply font = post(port(), "/api/export", R"({"format":"ttf"})");
  ASSERT_EQ(font.status, 200) << font.body;
  EXPECT_EQ(font.body["name"], "Sans Family");
  httplib::Client client("127.0.0.1", port());
  auto download = client.Get("/api/download/" + font.body["token"].get<std::string>());
  ASSERT_TRUE(download);
  // The length is given explicitly because the TrueType version starts with a zero byte, which
  // would end an ordinary C string at once.
  EXPECT_EQ(download->body.substr(0, 4), std::string("\0\1\0\0", 4));
  EXPECT_NE(download->get_header_value("Content-Disposition").find("\"Sans Family.ttf\""),
            std::string::npos);

  fs::path copy = dir() / "Family Copy";
  // With a family open, duplicating copies the whole folder. The revision is asked for again here
  // instead of reusing one from before the family was written.
  Reply duplicated = post(port(), "/api/duplicate", ticket(copy), {{"If-Match", revision()}});
  ASSERT_EQ(duplicated.status, 200) << duplicated.body;
  EXPECT_TRUE(fs::exists(copy / "Family Copy.designspace"));
  // The document is renamed after the copy, but it still names its master by a relative path, so
  // the copy refers to its own Sans.ufo and not to the first family's.
  EXPECT_NE(read_text(copy / "Family Copy.designspace").find("filename=\"Sans.ufo\""),
            std::string::npos);
  EXPECT_TRUE(fs::exists(copy / "Sans.ufo" / "metainfo.plist"));
}

// A family exports the instance a request names, interpolated, under the instance's file name;
// its sources' layers are read (tests/unit/runtime/font_build compares the outlines).
TEST(FamilyExportTest, ExportsTheInstanceTheRequestNames) {
  auto dir = support::TempDir::create("kavlo-family-export-");
  ASSERT_TRUE(dir) << dir.error();
  // A Python helper writes the family to disk first; if it fails, its error output becomes the
  // test's message.
  auto made = support::run_captured(
      {KAVLO_PYTHON3, fs::path(KAVLO_FONT_FIXTURES) / "family_peer.py", "make", dir->path()});
  ASSERT_TRUE(made && made->status == 0) << (made ? made->err : made.error());
  Session run(
      {protocol::kOpenExisting, protocol::kProject, (dir->path() / "Fam.designspace").string()});
  ASSERT_TRUE(run.announced()) << run.first_line();

  Reply font = post(run.port(), "/api/export", R"({"format":"otf","instance":"Fam SemiBold"})");
  ASSERT_EQ(font.status, 200) << font.body;
  // The file name has a hyphen where the instance name in the request has a space.
  EXPECT_EQ(font.body["name"], "Fam-SemiBold");
  httplib::Client client("127.0.0.1", run.port());
  auto download = client.Get("/api/download/" + font.body["token"].get<std::string>());
  ASSERT_TRUE(download);
  EXPECT_EQ(download->body.substr(0, 4), "OTTO");
  EXPECT_NE(download->get_header_value("Content-Disposition").find("\"Fam-SemiBold.otf\""),
            std::string::npos);

  // A well-formed request for an instance the family lacks is answered with 500 and a message
  // naming it, not with the first master.
  Reply unknown = post(run.port(), "/api/export", R"({"format":"ttf","instance":"Fam Black"})");
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(unknown.body["error"], "The family has no instance \"Fam Black\".");
  // Without an instance the first master is exported, as before.
  EXPECT_EQ(post(run.port(), "/api/export", R"({"format":"ttf"})").body["name"], "Fam");
}

TEST_F(ProjectActionsTest, EchoReturnsUploadsByteForByte) {
  httplib::Client client("127.0.0.1", port());
  // Ten bytes chosen to break text handling: a high byte, both kinds of line ending, a zero and
  // 0xff. `sizeof raw - 1` drops only the terminator, while a length found by searching for zero
  // would stop at eight.
  const char raw[] = "\x89PNG\r\n\x1a\n\0\xff";
  auto plain =
      client.Post("/api/echo", std::string(raw, sizeof raw - 1), "application/octet-stream");
  ASSERT_TRUE(plain);
  json echoed = json::parse(plain->body);
  EXPECT_EQ(echoed["content_type"], "application/octet-stream");
  EXPECT_EQ(echoed["size"], 10);
  EXPECT_EQ(echoed["base64"], "iVBORw0KGgoA/w==");

  // The file content is the six bytes from \x89 to \xff, which make eight base64 characters
  // without padding. The line break before the closing boundary belongs to the boundary, so it
  // must not appear in the echoed part.
  const char form[] =
      "--b\r\nContent-Disposition: form-data; name=\"image\"; filename=\"dot.png\"\r\n"
      "Content-Type: image/png\r\n\r\n\x89PNG\0\xff\r\n--b--\r\n";
  auto multipart = client.Post("/api/echo", std::string(form, sizeof form - 1),
                               "multipart/form-data; boundary=b");
  ASSERT_TRUE(multipart);
  echoed = json::parse(multipart->body);
  ASSERT_EQ(echoed["parts"].size(), 1u);
  EXPECT_EQ(echoed["parts"][0]["filename"], "dot.png");
  EXPECT_EQ(echoed["parts"][0]["content_type"], "image/png");
  EXPECT_EQ(echoed["parts"][0]["base64"], "iVBORwD/");
}

}  // namespace
}  // namespace kavlo_local
