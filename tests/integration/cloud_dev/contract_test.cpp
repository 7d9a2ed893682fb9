// The calls of the shell and of the editor page: status codes, content types, tokens, access
// levels, glyph revisions, images and exports.

#include <filesystem>
#include <fstream>

#include "cloud_dev_fixture.hpp"
#include "support/process.hpp"

namespace cloud_dev {
namespace {

using nlohmann::json;

// Sends HTTP calls as the designer or the colleague and checks status, headers and body of the
// replies. SetUp signs the designer in and finds the uid of Specimen Sans, and the helpers build
// the glyph and export calls from these. All tests share one service and one store, so a saved
// glyph stays saved for the tests that follow. They therefore write to different glyphs, and a
// test that counts on revision 1 needs a glyph that no other test saves.
class CloudDevContractTest : public CloudDevSuite {
 protected:
  void SetUp() override {
    CloudDevSuite::SetUp();
    m_designer = token("designer");
    m_sans = uid_of(m_designer, "Specimen Sans");
    // Paths are built from this uid, and an empty one would send the calls to other routes, so the
    // test ends here if the project is not found.
    ASSERT_FALSE(m_sans.empty());
  }

  // A call that gets no reply fails the test but still returns a default response, so callers can
  // read status and body without a check of their own. The message's error() is evaluated only
  // when the expectation fails.
  support::HttpResponse call(const std::string& method, const std::string& path,
                             const std::string& token, std::string body = "",
                             support::Headers headers = {}) {
    auto answer = service().call(method, path, token, std::move(body), std::move(headers));
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : support::HttpResponse{};
  }

  // The revision is passed as text and sent unchanged, which lets tests send stale, quoted or
  // malformed values.
  support::HttpResponse put(const std::string& token, const std::string& uid,
                            const std::string& glyph, const std::string& if_match,
                            const json& body) {
    return call("PUT", "/fonts/" + uid + "/glyphs/" + glyph, token, body.dump(),
                {{"If-Match", if_match}});
  }

  // An export ticket and the download it gives.
  std::pair<support::HttpResponse, support::HttpResponse> export_font(const std::string& uid,
                                                                      const std::string& format) {
    // The ticket has to be fetched first, since its value goes into the download's query. Both
    // replies are returned because callers check each of them. The download already spends a valid
    // ticket.
    auto ticket = call("POST", "/desktop/client/font_ticket", m_designer,
                       json{{"uid", uid}, {"format", format}}.dump());
    std::string value = json_of(ticket).value("ticket", "");
    return {ticket, call("GET",
                         "/desktop/client/export?" +
                             support::form_encode({{"uid", uid}, {"ticket", value}}),
                         m_designer)};
  }

  std::string m_designer;
  std::string m_sans;
};

const json kTriangle = {{"width", 480},
                        {"unicodes", {0x25B2}},
                        {"contours",
                         {{{"points",
                            {{{"x", 40}, {"y", 0}, {"type", "line"}},
                             {{"x", 440}, {"y", 0}, {"type", "line"}},
                             {{"x", 240.5}, {"y", 600}, {"type", "line"}, {"smooth", false}}}}}}},
                        {"anchors", {{{"name", "top"}, {"x", 240}, {"y", 620}}}},
                        {"lib", {{"org.example.kept", {1, 2.5, "three"}}}}};

TEST_F(CloudDevContractTest, CallsWithoutAValidTokenAre401) {
  std::vector<std::string> paths = {"/desktop/client/fonts",
                                    "/desktop/client/account",
                                    "/desktop/client/export?uid=" + m_sans + "&ticket=x",
                                    "/desktop/client/image?uid=" + m_sans + "&signed_id=x",
                                    "/fonts/" + m_sans,
                                    "/fonts/" + m_sans + "/glyphs/A"};
  std::vector<support::Headers> authorizations = {
      {},
      {{"Authorization", "Bearer kavlo_cloud_" + std::string(64, 'a')}},
      {{"Authorization", "Bearer " + m_designer}},
      {{"Authorization", "Basic " + m_designer}},
      {{"Authorization", "Bearer kavlo_cloud_" + m_designer + "0"}},
  };
  for (const auto& path : paths) {
    for (const auto& headers : authorizations) {
      auto answer = service().http().send({"GET", service().url(path), headers, ""});
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 401) << path;
      EXPECT_EQ(content_type(*answer), "application/json") << path;
      EXPECT_EQ(json_of(*answer)["error"], "unauthorized") << path;
    }
  }
  auto ticket = service().http().send({"POST",
                                       service().url("/desktop/client/font_ticket"),
                                       {},
                                       json{{"uid", m_sans}, {"format", "otf"}}.dump()});
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->status, 401);
}

TEST_F(CloudDevContractTest, TheProjectListNamesEveryProjectWithTheUsersAccess) {
  auto list = call("GET", "/desktop/client/fonts", m_designer);
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(content_type(list), "application/json");
  // Keyed by name, so the order of the list does not matter, while a missing or extra project
  // still fails the comparison of the whole map.
  std::map<std::string, std::string> access;
  nlohmann::json listed = json_of(list);
  for (const auto& project : listed["projects"]) {
    EXPECT_FALSE(project["uid"].get<std::string>().empty());
    access[project["name"]] = project["access"];
  }
  EXPECT_EQ(access,
            (std::map<std::string, std::string>{
                {"Draft Serif", "owner"}, {"Shared Grotesk", "view"}, {"Specimen Sans", "owner"}}));
  std::string colleague = token("colleague");
  access.clear();
  nlohmann::json colleague_list = json_of(call("GET", "/desktop/client/fonts", colleague));
  for (const auto& project : colleague_list["projects"]) {
    access[project["name"]] = project["access"];
  }
  // Draft Serif is not shared with the colleague, and such a project is left out of the list
  // altogether.
  EXPECT_EQ(access, (std::map<std::string, std::string>{{"Shared Grotesk", "owner"},
                                                        {"Specimen Sans", "edit"}}));
}

TEST_F(CloudDevContractTest, TheAccountCallNamesTheTokensUser) {
  for (const auto& [user, bearer] :
       {std::pair{"designer", m_designer}, std::pair{"colleague", token("colleague")}}) {
    auto answer = call("GET", "/desktop/client/account", bearer);
    EXPECT_EQ(answer.status, 200) << user;
    EXPECT_EQ(content_type(answer), "application/json") << user;
    EXPECT_EQ(json_of(answer), (nlohmann::json{{"name", user}})) << user;
  }
  EXPECT_EQ(call("POST", "/desktop/client/account", m_designer).status, 405);
}

TEST_F(CloudDevContractTest, AProjectListsItsGlyphsAndImages) {
  auto project = call("GET", "/fonts/" + m_sans, m_designer);
  EXPECT_EQ(project.status, 200);
  EXPECT_EQ(content_type(project), "application/json");
  json body = json_of(project);
  EXPECT_EQ(body["uid"], m_sans);
  EXPECT_EQ(body["name"], "Specimen Sans");
  EXPECT_EQ(body["access"], "owner");
  EXPECT_TRUE(body["revision"].is_number_integer());
  std::vector<std::string> names;
  for (const auto& glyph : body["glyphs"]) names.push_back(glyph["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"space", "A", "H", "O", "period", "acutecomb",
                                             "Aacute"}));
  EXPECT_EQ(body["glyphs"][3]["unicodes"], json::array({79}));
  EXPECT_EQ(body["glyphs"][3]["width"], 700);
  ASSERT_EQ(body["images"].size(), 1u);
  EXPECT_EQ(body["images"][0]["filename"], "sketch.png");
  EXPECT_EQ(body["images"][0]["content_type"], "image/png");

  auto glyph = call("GET", "/fonts/" + m_sans + "/glyphs/O", m_designer);
  EXPECT_EQ(glyph.status, 200);
  json o = json_of(glyph);
  EXPECT_EQ(o["name"], "O");
  ASSERT_EQ(o["contours"].size(), 2u);
  EXPECT_EQ(o["contours"][0]["points"][0]["type"], "curve");
  EXPECT_EQ(o["contours"][0]["points"][1]["type"], "offcurve");
  EXPECT_GE(o["revision"].get<int>(), 1);

  // The seeded composite shows its components and anchors.
  json aacute = json_of(call("GET", "/fonts/" + m_sans + "/glyphs/Aacute", m_designer));
  EXPECT_EQ(aacute["components"][1]["base"], "acutecomb");
  EXPECT_EQ(aacute["components"][1]["transform"], json::array({1, 0, 0, 1, 325, 0}));
  EXPECT_EQ(aacute["anchors"][0]["name"], "top");
  json outlines = json_of(call("GET", "/fonts/" + m_sans + "/outlines", m_designer));
  ASSERT_EQ(outlines["glyphs"].size(), body["glyphs"].size());
  EXPECT_EQ(outlines["glyphs"][3], o);
}

TEST_F(CloudDevContractTest, UnknownProjectsGlyphsAndPathsAre404) {
  std::string colleague = token("colleague");
  std::string serif = uid_of(m_designer, "Draft Serif");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {m_designer, "/fonts/nosuchproject"},
      {colleague, "/fonts/" + serif},  // exists, but is not shared with the colleague
      {colleague, "/fonts/" + serif + "/glyphs/I"},
      {m_designer, "/fonts/" + m_sans + "/glyphs/nosuchglyph"},
      {m_designer, "/fonts/" + m_sans + "/nothing"},
      {m_designer, "/desktop/client/nothing"},
      {m_designer, "/nothing"},
  };
  for (const auto& [token, path] : cases) {
    auto answer = call("GET", path, token);
    EXPECT_EQ(answer.status, 404) << path;
    // A project hidden from the user gives the same status and error code as one that does not
    // exist, so these do not reveal that Draft Serif is there.
    EXPECT_EQ(json_of(answer)["error"], "not_found") << path;
  }
  auto cable_ticket = call("POST", "/fonts/" + serif + "/cable_ticket", colleague);
  EXPECT_EQ(cable_ticket.status, 404);
  // The path is a known one here, so the wrong method gives 405 and not 404.
  auto wrong_method = call("DELETE", "/fonts/" + m_sans, m_designer);
  EXPECT_EQ(wrong_method.status, 405);
}

TEST_F(CloudDevContractTest, AGlyphChangesOnlyFromItsCurrentRevision) {
  std::string path = "/fonts/" + m_sans + "/glyphs/H";
  int revision = json_of(call("GET", path, m_designer))["revision"];

  auto saved = put(m_designer, m_sans, "H", std::to_string(revision), kTriangle);
  EXPECT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(content_type(saved), "application/json");
  EXPECT_EQ(json_of(saved)["revision"], revision + 1);
  json stored = json_of(call("GET", path, m_designer));
  EXPECT_EQ(stored["width"], 480);
  EXPECT_EQ(stored["unicodes"], json::array({0x25B2}));
  EXPECT_EQ(stored["contours"][0]["points"][2]["x"], 240.5);
  EXPECT_EQ(stored["contours"][0]["points"][2].count("smooth"), 0u);
  EXPECT_EQ(stored["anchors"][0]["name"], "top");
  EXPECT_EQ(stored["lib"], kTriangle["lib"]);
  EXPECT_EQ(stored["revision"], revision + 1);

  auto stale = put(m_designer, m_sans, "H", std::to_string(revision), kTriangle);
  EXPECT_EQ(stale.status, 412);
  EXPECT_EQ(json_of(stale)["error"], "stale");
  // An entity tag names the same revision.
  auto tagged = put(m_designer, m_sans, "H", "\"" + std::to_string(revision + 1) + "\"", kTriangle);
  EXPECT_EQ(tagged.status, 200) << tagged.body;
}

TEST_F(CloudDevContractTest, AGlyphThatDoesNotExistIsCreatedFromRevisionZero) {
  auto created = put(m_designer, m_sans, "triangle.alt", "0", kTriangle);
  EXPECT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(json_of(created)["revision"], 1);
  auto names = json_of(call("GET", "/fonts/" + m_sans, m_designer))["glyphs"];
  // A new glyph goes to the end of the project's list.
  EXPECT_EQ(names.back()["name"], "triangle.alt");
  // The glyph is at revision 1 by now, so 0 is stale and cannot overwrite it.
  EXPECT_EQ(put(m_designer, m_sans, "triangle.alt", "0", kTriangle).status, 412);
  // A revision other than 0 for a glyph that does not exist is a failed precondition too, not a
  // 404.
  EXPECT_EQ(put(m_designer, m_sans, "other", "3", kTriangle).status, 412);
}

TEST_F(CloudDevContractTest, BadGlyphWritesAreRefused) {
  json wrong_type = kTriangle;
  wrong_type["contours"][0]["points"][0]["type"] = "corner";
  json late_move = kTriangle;
  late_move["contours"][0]["points"][1]["type"] = "move";
  json big_code = kTriangle;
  big_code["unicodes"] = {0x110000};
  json no_width = kTriangle;
  no_width.erase("width");
  json text_x = kTriangle;
  text_x["contours"][0]["points"][0]["x"] = "40";
  json empty_contour = kTriangle;
  empty_contour["contours"] = json::array({json{{"points", json::array()}}});
  json other_name = kTriangle;
  other_name["name"] = "comma";
  json cycle = kTriangle;
  cycle["components"] = {{{"base", "period"}}};
  for (const auto& body :
       {wrong_type, late_move, big_code, text_x, empty_contour, other_name, cycle}) {
    auto answer = put(m_designer, m_sans, "period", "1", body);
    EXPECT_EQ(answer.status, 400) << body.dump();
    EXPECT_EQ(json_of(answer)["error"], "invalid_request") << body.dump();
  }
  auto not_json =
      call("PUT", "/fonts/" + m_sans + "/glyphs/period", m_designer, "{", {{"If-Match", "1"}});
  EXPECT_EQ(not_json.status, 400);
  auto no_revision =
      call("PUT", "/fonts/" + m_sans + "/glyphs/period", m_designer, kTriangle.dump());
  EXPECT_EQ(no_revision.status, 428);
  EXPECT_EQ(put(m_designer, m_sans, "period", "one", kTriangle).status, 400);
  // A glyph without a width is one of width 0, as in GLIF.
  EXPECT_EQ(put(m_designer, m_sans, "period", "1", no_width).status, 200);
  EXPECT_EQ(put(m_designer, m_sans, "bad%01name", "0", kTriangle).status, 400);
  EXPECT_EQ(json_of(call("GET", "/fonts/" + m_sans + "/glyphs/period", m_designer))["revision"], 2);
}

TEST_F(CloudDevContractTest, AGlyphUsedAsAComponentIsNotDeleted) {
  std::string path = "/fonts/" + m_sans + "/glyphs/";
  auto used = call("DELETE", path + "acutecomb", m_designer, "", {{"If-Match", "1"}});
  EXPECT_EQ(used.status, 409);
  EXPECT_EQ(json_of(used)["message"], "The glyph is used as a component by \"Aacute\".");
  EXPECT_EQ(call("DELETE", path + "Aacute", m_designer, "", {{"If-Match", "2"}}).status, 412);
  EXPECT_EQ(call("DELETE", path + "Aacute", m_designer).status, 428);
  auto deleted = call("DELETE", path + "Aacute", m_designer, "", {{"If-Match", "1"}});
  EXPECT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(json_of(deleted)["revision"], 0);
  EXPECT_EQ(call("GET", path + "Aacute", m_designer).status, 404);
  EXPECT_EQ(call("DELETE", path + "acutecomb", m_designer, "", {{"If-Match", "1"}}).status, 200);
}

TEST_F(CloudDevContractTest, FontInfoAndKerningAreWrittenFromTheirRevision) {
  std::string info_path = "/fonts/" + m_sans + "/info";
  json info = json_of(call("GET", info_path, m_designer));
  EXPECT_EQ(info["info"]["familyName"], "Specimen Sans");
  EXPECT_EQ(info["info"]["unitsPerEm"], 1000);
  info["info"]["openTypeOS2VendorID"] = "KAVL";
  info["info"]["styleName"] = "Book";
  std::string revision = std::to_string(info["revision"].get<int>());
  auto saved = call("PUT", info_path, m_designer, info.dump(), {{"If-Match", revision}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(json_of(call("GET", info_path, m_designer))["info"]["openTypeOS2VendorID"], "KAVL");
  EXPECT_EQ(call("PUT", info_path, m_designer, info.dump(), {{"If-Match", revision}}).status, 412);
  EXPECT_EQ(call("PUT", info_path, m_designer, R"({"info": {"a": null}})",
                 {{"If-Match", std::to_string(json_of(saved)["revision"].get<int>())}})
                .status,
            400);
  // Exports are named after the font info. (The suite's tests share the store: the style goes
  // back.)
  EXPECT_EQ(json_of(export_font(m_sans, "otf").first)["name"], "Specimen Sans-Book.otf");
  info["info"]["styleName"] = "Regular";
  EXPECT_EQ(call("PUT", info_path, m_designer, info.dump(),
                 {{"If-Match", std::to_string(json_of(saved)["revision"].get<int>())}})
                .status,
            200);

  std::string kerning_path = "/fonts/" + m_sans + "/kerning";
  json kerning = json_of(call("GET", kerning_path, m_designer));
  EXPECT_EQ(kerning["groups"], json::object());
  kerning["groups"] = {{"public.kern1.O", {"O"}}};
  kerning["kerning"] = {{"public.kern1.O", {{"A", -40}}}};
  std::string kerning_revision = std::to_string(kerning["revision"].get<int>());
  EXPECT_EQ(call("PUT", kerning_path, m_designer, kerning.dump(), {{"If-Match", kerning_revision}})
                .status,
            200);
  EXPECT_EQ(json_of(call("GET", kerning_path, m_designer))["kerning"], kerning["kerning"]);
  kerning["kerning"]["O"] = {{"A", "far"}};
  EXPECT_EQ(call("PUT", kerning_path, m_designer, kerning.dump(), {{"If-Match", "2"}}).status, 400);
  std::string grotesk = uid_of(m_designer, "Shared Grotesk");
  EXPECT_EQ(call("PUT", "/fonts/" + grotesk + "/info", m_designer, info.dump(), {{"If-Match", "1"}})
                .status,
            403);
}

TEST_F(CloudDevContractTest, ViewersReadButCannotWriteAndEditorsWrite) {
  std::string colleague = token("colleague");
  std::string grotesk = uid_of(m_designer, "Shared Grotesk");
  EXPECT_EQ(call("GET", "/fonts/" + grotesk, m_designer).status, 200);
  EXPECT_EQ(json_of(call("GET", "/fonts/" + grotesk, m_designer))["access"], "view");
  auto forbidden = put(m_designer, grotesk, "O", "1", kTriangle);
  // The designer may see this project, so the refusal can be an open 403, where a hidden project
  // gives 404.
  EXPECT_EQ(forbidden.status, 403);
  EXPECT_EQ(json_of(forbidden)["error"], "forbidden");
  // Revision 0 is right for a new glyph, so creating one is refused for the access level as well.
  EXPECT_EQ(put(m_designer, grotesk, "new", "0", kTriangle).status, 403);

  // Revision 1 holds because no other test of this suite saves "A" in this project.
  auto editor = put(colleague, m_sans, "A", "1", kTriangle);
  EXPECT_EQ(editor.status, 200) << editor.body;
}

TEST_F(CloudDevContractTest, ImagesAreServedWithTheirOwnTypeToMembersOnly) {
  auto images = json_of(call("GET", "/fonts/" + m_sans, m_designer))["images"];
  ASSERT_EQ(images.size(), 1u);
  std::string signed_id = images[0]["signed_id"];
  auto image = call(
      "GET",
      "/desktop/client/image?" + support::form_encode({{"uid", m_sans}, {"signed_id", signed_id}}),
      m_designer);
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(content_type(image), "image/png");
  // The eight bytes that start every PNG file.
  EXPECT_EQ(image.body.substr(0, 8), "\x89PNG\r\n\x1a\n");

  std::string serif = uid_of(m_designer, "Draft Serif");
  // An unknown image, a real image asked for under another project, and no image id at all. The
  // designer owns Draft Serif too, so the second case fails because the image is not part of it,
  // not for lack of access.
  for (const auto& query : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"uid", m_sans}, {"signed_id", "nosuchimage"}},
           {{"uid", serif}, {"signed_id", signed_id}},
           {{"uid", m_sans}}}) {
    auto missing = call("GET", "/desktop/client/image?" + support::form_encode(query), m_designer);
    EXPECT_EQ(missing.status, 404) << support::form_encode(query);
  }
}

TEST_F(CloudDevContractTest, AnExportTicketGivesTheFontOnceInItsFormat) {
  // Each format with the first four bytes of its files. The explicit length matters for ttf: its
  // signature starts with a zero byte, which would otherwise end the string at once.
  const std::vector<std::pair<std::string, std::string>> formats = {
      {"otf", std::string("OTTO")},
      {"ttf", std::string("\0\1\0\0", 4)},
      {"woff", std::string("wOFF")},
      {"woff2", std::string("wOF2")},
      {"zip", std::string("PK\x03\x04", 4)}};
  for (const auto& [format, magic] : formats) {
    auto [ticket, download] = export_font(m_sans, format);
    EXPECT_EQ(ticket.status, 200) << format;
    EXPECT_EQ(content_type(ticket), "application/json");
    EXPECT_EQ(json_of(ticket)["name"], "Specimen Sans-Regular." + format);
    EXPECT_EQ(download.status, 200) << format << " " << download.body;
    EXPECT_EQ(content_type(download), "application/octet-stream") << format;
    EXPECT_EQ(download.body.substr(0, 4), magic) << format;

    std::string again =
        "/desktop/client/export?" +
        support::form_encode({{"uid", m_sans}, {"ticket", json_of(ticket)["ticket"]}});
    // export_font has already downloaded with this ticket, so the second use finds it spent.
    EXPECT_EQ(call("GET", again, m_designer).status, 404) << format;
  }
}

TEST_F(CloudDevContractTest, AnExportTicketServesOnlyItsUserAndProject) {
  auto ticket = json_of(call("POST", "/desktop/client/font_ticket", m_designer,
                             json{{"uid", m_sans}, {"format", "otf"}}.dump()))["ticket"];
  std::string colleague = token("colleague");
  std::string grotesk = uid_of(m_designer, "Shared Grotesk");
  auto path = [&](const std::string& uid) {
    return "/desktop/client/export?" + support::form_encode({{"uid", uid}, {"ticket", ticket}});
  };
  // The failing attempts come before the successful one, since a success would spend the ticket
  // and give 404 for that reason alone. The designer can view Shared Grotesk, so the second
  // refusal is about the ticket and not about access.
  EXPECT_EQ(call("GET", path(m_sans), colleague).status, 404);
  EXPECT_EQ(call("GET", path(grotesk), m_designer).status, 404);
  EXPECT_EQ(
      call("GET", "/desktop/client/export?uid=" + m_sans + "&ticket=made-up", m_designer).status,
      404);
  // Those attempts did not use it up.
  EXPECT_EQ(call("GET", path(m_sans), m_designer).status, 200);

  // An upper-case format, no format and no project: format names are case-sensitive and both
  // fields are required.
  for (const auto& body :
       {json{{"uid", m_sans}, {"format", "OTF"}}, json{{"uid", m_sans}}, json{{"format", "otf"}}}) {
    EXPECT_EQ(call("POST", "/desktop/client/font_ticket", m_designer, body.dump()).status, 400)
        << body.dump();
  }
  // This request is well formed and only its project is unknown, hence 404 and not 400.
  EXPECT_EQ(call("POST", "/desktop/client/font_ticket", m_designer,
                 json{{"uid", "nosuchproject"}, {"format", "otf"}}.dump())
                .status,
            404);
}

TEST_F(CloudDevContractTest, ExportedFontsPassTheOpenTypeSanitizer) {
  const std::filesystem::path sanitizer = "/usr/bin/ots-sanitize";
  // The sanitizer is an external program, so a machine without it skips the test instead of
  // failing it.
  if (!std::filesystem::exists(sanitizer)) GTEST_SKIP() << "ots-sanitize is not installed";
  auto folder = make_data();
  for (const std::string project : {"Specimen Sans", "Draft Serif", "Shared Grotesk"}) {
    for (const std::string format : {"otf", "ttf", "woff2"}) {
      // Every round takes a new ticket, because a ticket gives one download.
      auto [ticket, download] = export_font(uid_of(m_designer, project), format);
      ASSERT_EQ(download.status, 200) << project << " " << format << " " << download.body;
      auto file = folder.path() / ("font." + format);
      // The temporary stream closes at the end of this statement, so the whole font is on disk
      // before the sanitizer reads it. Binary mode keeps the bytes unchanged.
      std::ofstream(file, std::ios::binary) << download.body;
      auto checked = support::run_captured(
          {sanitizer.string(), file.string(), (folder.path() / "sanitized").string()});
      ASSERT_TRUE(checked) << checked.error();
      EXPECT_EQ(checked->status, 0)
          << project << " " << format << ": " << checked->out << checked->err;
    }
  }
}

}  // namespace
}  // namespace cloud_dev
