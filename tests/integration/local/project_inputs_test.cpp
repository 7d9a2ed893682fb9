// pick_project, import_kind and project_charsets on the headless desktop, with real folders,
// the real kavlo-local and a runtime that answers inspections as told.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "local_fixture.hpp"
#include "support/json.hpp"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using local_test::make_designspace;
using local_test::make_ufo;
using local_test::write_text;
using platform::Json;

// Given for a folder that is no UFO and has no designspace directly inside, even when the folder's
// own name ends in .designspace.
constexpr const char* kNoDesignspace =
    "This folder contains no Designspace. Choose a UFO or the folder containing the "
    ".designspace file.";
// Given for plain files of another kind, for a plain file named .ufo, and for paths that are
// missing or relative.
constexpr const char* kNotAProject = "Choose a UFO, a Designspace, or its project folder.";
// One text for each bad inspection, whether the exit status or the output was wrong. A runtime
// that cannot start gives the system's error instead.
constexpr const char* kUnreadableFont = "Could not read the selected font.";

// Sets up one launcher window with an additional editor view, so a command can be sent from a page
// that may use it and from one that may not. The runtime is chosen through an environment
// variable, which the commands read when they run.
class ProjectInputsTest : public AppTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell.create_window(config.launcher_window));
    ASSERT_TRUE(shell.add_view("launcher", project_view("editor-1")));
  }

  // The variable belongs to the whole process. Left set, it would reach later tests, such as the
  // one that reads the shipped character sets and relies on no runtime being configured.
  void TearDown() override {
    ::unsetenv("KAVLO_LOCAL_RUNTIME");
    AppTest::TearDown();
  }

  static void use_runtime(const std::string& path) {
    ::setenv("KAVLO_LOCAL_RUNTIME", path.c_str(), 1);
  }

  // Answers are queued before the command runs because it asks for them while the call is in
  // progress. The first answer goes to the first panel and the second to the follow-up panel; an
  // empty optional stands for a cancelled panel.
  support::Result<Json> pick(std::vector<platform::PanelChoice> answers) {
    for (auto& answer : answers) shell.queue_panel_answer(std::move(answer));
    return shell.invoke("launcher", "pick_project", Json::object());
  }

  support::Result<Json> import_kind(const fs::path& source) {
    return shell.invoke("launcher", "import_kind", {{"source", source.string()}});
  }

  // A runtime folder holding only character sets; the executable itself is never run.
  fs::path charsets_runtime() {
    // Character sets are looked for beside the executable: runtime/kavlo-local leads to
    // runtime/_internal/charsets.
    const fs::path folder = dir / "runtime" / "_internal" / "charsets";
    fs::create_directories(folder);
    use_runtime((dir / "runtime" / "kavlo-local").string());
    return folder;
  }

  support::TempDir temp = *support::TempDir::create("kavlo-inputs-");
  // Must stay below `temp`, since members are initialized in order of declaration. The path is
  // resolved because results are compared as text.
  const fs::path dir = fs::canonical(temp.path());
};

// Returns the lowest `size` bytes of the value, highest first. For 4 in two bytes the shifts are 8
// and 0, which gives 00 04. Higher bytes that do not fit are dropped.
std::string big_endian(std::uint32_t value, int size) {
  std::string bytes;
  for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
    bytes += static_cast<char>((value >> shift) & 0xff);
  }
  return bytes;
}

// A TrueType font as far as its table directory goes: outlines and no variation axes.
std::string static_truetype() {
  // "glyf" is the table that holds TrueType outlines. Leaving out "fvar", the table of variation
  // axes, is what makes the font static.
  const std::vector<std::string> tags = {"glyf", "head", "loca", "maxp"};
  // The 12-byte header: four bytes of version, two for the number of tables, and six for search
  // fields, which are left at zero.
  std::string font = big_endian(0x00010000, 4) + big_endian(tags.size(), 2) + std::string(6, '\0');
  // Table data starts after the header and one 16-byte record per table: 12 + 16 * 4 = 76.
  std::uint32_t offset = 12 + 16 * tags.size();
  for (const auto& tag : tags) {
    // A record holds tag, checksum, offset and length, four bytes each. With four bytes of data
    // per table the offsets are 76, 80, 84 and 88.
    font += tag + big_endian(0, 4) + big_endian(offset, 4) + big_endian(4, 4);
    offset += 4;
  }
  // Adds the 16 bytes that the records point to. The font is then 92 bytes long and the last
  // table, at 88, ends exactly there.
  return font + std::string(4 * tags.size(), '\0');
}

TEST_F(ProjectInputsTest, PicksAUfoOrADesignspaceAtOnce) {
  make_ufo(dir / "Sans.ufo");
  // The mixed case shows that the suffix is matched without regard to case, while the result keeps
  // the spelling that was picked.
  write_text(dir / "Serif.DesignSpace", "<designspace/>");
  for (const fs::path& picked : {dir / "Sans.ufo", dir / "Serif.DesignSpace"}) {
    auto result = pick({std::vector{picked.string()}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, Json(picked.string()));
  }
  auto panels = shell.panels();
  ASSERT_EQ(panels.size(), 2u);  // no second panel
  const platform::PanelRequest& first = panels[0].request;
  EXPECT_EQ(first.kind, platform::PanelKind::kOpen);
  EXPECT_EQ(first.title, "Open Project");
  // One panel has to offer both kinds, because a UFO is a folder and a designspace is a file.
  EXPECT_TRUE(first.files_and_folders);
  EXPECT_FALSE(first.multiple);
  ASSERT_EQ(first.filters.size(), 1u);
  EXPECT_EQ(first.filters[0].extensions, (std::vector<std::string>{"ufo", "designspace"}));
}

TEST_F(ProjectInputsTest, ResolvesAProjectFolderWithoutLookingIntoSubfolders) {
  make_designspace(dir / "Sans" / "Sans.designspace", {{"Regular", "Sans-Regular.ufo"}});
  // A search that went into subfolders would find two candidates here and ask with a second panel.
  make_designspace(dir / "Sans" / "old" / "Old.designspace", {{"Regular", "Old-Regular.ufo"}});
  write_text(dir / "Sans" / "notes.txt", "");
  auto result = pick({std::vector{(dir / "Sans").string()}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, Json((dir / "Sans" / "Sans.designspace").string()));
  EXPECT_EQ(shell.panels().size(), 1u);
}

TEST_F(ProjectInputsTest, AsksWhichDesignspaceWhenAFolderHoldsSeveral) {
  const fs::path family = dir / "Family";
  fs::create_directories(family);
  write_text(family / "Sans.designspace", "<designspace/>");
  write_text(family / "Serif.designspace", "<designspace/>");

  // The first answer is the folder, the second goes to the follow-up panel that the two candidates
  // cause.
  auto chosen =
      pick({std::vector{family.string()}, std::vector{(family / "Serif.designspace").string()}});
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(*chosen, Json((family / "Serif.designspace").string()));
  auto panels = shell.panels();
  ASSERT_EQ(panels.size(), 2u);
  const platform::PanelRequest& second = panels[1].request;
  EXPECT_EQ(second.kind, platform::PanelKind::kOpen);
  EXPECT_EQ(second.title, "Choose the Designspace to open");
  // The follow-up starts in the folder just picked and, by the checks below, takes a single file
  // and no folders.
  EXPECT_EQ(second.default_path, family.string());
  EXPECT_FALSE(second.files_and_folders);
  EXPECT_FALSE(second.directory);
  EXPECT_FALSE(second.multiple);
  ASSERT_EQ(second.filters.size(), 1u);
  EXPECT_EQ(second.filters[0].name, "Designspace");
  EXPECT_EQ(second.filters[0].extensions, std::vector<std::string>{"designspace"});

  // Cancelling the follow-up counts as picking nothing, as with the first panel. It does not fall
  // back to one of the candidates.
  auto cancelled = pick({std::vector{family.string()}, std::nullopt});
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(*cancelled, Json(nullptr));
}

TEST_F(ProjectInputsTest, RefusesPicksThatAreNoProject) {
  fs::create_directories(dir / "Empty" / "inner");
  write_text(dir / "Empty" / "inner" / "Deep.designspace", "<designspace/>");
  // Has .designspace in its name but ends in .txt, so it must not count as a candidate.
  write_text(dir / "Empty" / "Sans.designspace.txt", "");
  fs::create_directories(dir / "Folder.designspace");
  write_text(dir / "notes.txt", "");
  write_text(dir / "Flat.ufo", "");
  struct Case {
    fs::path picked;
    const char* error;
  };
  const Case cases[] = {
      {dir / "Empty", kNoDesignspace},     {dir / "Folder.designspace", kNoDesignspace},
      {dir / "notes.txt", kNotAProject},   {dir / "Flat.ufo", kNotAProject},
      {dir / "missing.ufo", kNotAProject},
  };
  for (const auto& c : cases) {
    auto result = pick({std::vector{c.picked.string()}});
    ASSERT_FALSE(result) << c.picked;
    EXPECT_EQ(result.error(), c.error) << c.picked;
  }
  // One panel for each case: a refused pick ends the command and does not ask again.
  EXPECT_EQ(shell.panels().size(), std::size(cases));
}

// A path from the command line or a file manager is narrowed as a picked one, and fails with the
// same texts, without the open panel; only a folder of several designspaces still asks.
TEST_F(ProjectInputsTest, APathPickedElsewhereIsNarrowedTheSameWayWithoutThePanel) {
  make_ufo(dir / "Sans.ufo");
  make_designspace(dir / "One" / "One.designspace", {{"Regular", "One-Regular.ufo"}});
  fs::create_directories(dir / "Empty");
  write_text(dir / "notes.txt", "");
  fs::create_directories(dir / "Two");
  write_text(dir / "Two" / "A.designspace", "<designspace/>");
  write_text(dir / "Two" / "B.designspace", "<designspace/>");
  // The only answer queued, meant for the folder "Two". The count of panels at the end shows that
  // no other case asked.
  shell.queue_panel_answer(std::vector{(dir / "Two" / "B.designspace").string()});
  struct Case {
    fs::path given;
    // Holds either the expected path or the expected error, so one table covers both outcomes.
    support::Result<Json> expected;
  };
  // The last entry is relative. A Sans.ufo exists in the test folder, but the path is refused and
  // not looked up there.
  const Case cases[] = {
      {dir / "Sans.ufo", Json((dir / "Sans.ufo").string())},
      {dir / "One", Json((dir / "One" / "One.designspace").string())},
      {dir / "Two", Json((dir / "Two" / "B.designspace").string())},
      {dir / "Empty", support::fail(kNoDesignspace)},
      {dir / "notes.txt", support::fail(kNotAProject)},
      {dir / "missing.ufo", support::fail(kNotAProject)},
      {"Sans.ufo", support::fail(kNotAProject)},
  };
  for (const auto& c : cases) {
    auto result = shell.invoke("launcher", "pick_project", {{"path", c.given.string()}});
    // Both must agree before the branches below read a value or an error from each of them.
    ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.given;
    if (result) {
      EXPECT_EQ(*result, *c.expected) << c.given;
    } else {
      EXPECT_EQ(result.error(), c.expected.error()) << c.given;
    }
  }
  auto panels = shell.panels();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].request.title, "Choose the Designspace to open");
}

// The page gets the path as JSON text and opens it later: a path that would not survive that
// trip unchanged, or that names a place only relative to wherever the shell runs, is refused
// rather than turned into another one.
TEST_F(ProjectInputsTest, RefusesPicksThePageCouldNotOpenAsGiven) {
  // The byte 0xFF never occurs in UTF-8, so this name cannot be carried as JSON text unchanged.
  make_ufo(dir / "Bad\xff.ufo");
  make_ufo(dir / "Bad\xEF\xBF\xBD.ufo");  // what a replaced byte would turn the first into
  const fs::path family = dir / "Family\xfe";
  const fs::path plain = dir / "Plain";
  // Two designspaces in each folder make the command ask again, so the second answer is checked as
  // well as the first.
  for (const fs::path& folder : {family, plain}) {
    fs::create_directories(folder);
    write_text(folder / "Sans.designspace", "<designspace/>");
    write_text(folder / "Serif.designspace", "<designspace/>");
  }
  make_ufo(dir / "Sans.ufo");
  // Besides names that are not UTF-8, the cases hold a path with a zero byte, which C file
  // functions would cut to the existing Sans.ufo, and two relative paths. The first relative path
  // does lead to a real UFO from the current folder, so it is refused for its form. The last one
  // arrives through the follow-up panel.
  const std::vector<std::vector<platform::PanelChoice>> cases = {
      {std::vector{(dir / "Bad\xff.ufo").string()}},
      {std::vector{family.string()}, std::vector{(family / "Serif.designspace").string()}},
      {std::vector{(dir / "Sans.ufo").string() + std::string("\0/x", 3)}},
      {std::vector{fs::relative(dir / "Sans.ufo").string()}},
      {std::vector{plain.string()}, std::vector{std::string("Serif.designspace")}},
  };
  for (const auto& answers : cases) {
    auto result = pick(answers);
    ASSERT_FALSE(result) << answers.front()->front() << " " << support::to_json_text(*result);
    EXPECT_FALSE(result.error().empty());
  }
}

TEST_F(ProjectInputsTest, CancellingThePanelPicksNothing) {
  auto result = pick({std::nullopt});
  ASSERT_TRUE(result) << result.error();
  // A cancel is a success with null, which a caller can tell from a refusal.
  EXPECT_EQ(*result, Json(nullptr));
  EXPECT_EQ(shell.panels().size(), 1u);
}

TEST_F(ProjectInputsTest, AFailedPanelIsAnErrorNotACancel) {
  shell.queue_panel_failure("Could not open the file chooser");
  auto first = shell.invoke("launcher", "pick_project", Json::object());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "Could not open the file chooser");

  const fs::path family = dir / "Family";
  fs::create_directories(family);
  write_text(family / "A.designspace", "<designspace/>");
  write_text(family / "B.designspace", "<designspace/>");
  // Answers and failures share one queue: the first panel returns the folder and the follow-up
  // panel fails.
  shell.queue_panel_answer(std::vector{family.string()});
  shell.queue_panel_failure("Could not open the file chooser");
  auto second = shell.invoke("launcher", "pick_project", Json::object());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Could not open the file chooser");
}

TEST_F(ProjectInputsTest, OnlyLauncherViewsAsk) {
  auto picked = shell.invoke("editor-1", "pick_project", Json::object());
  ASSERT_FALSE(picked);
  EXPECT_EQ(picked.error(), "Launcher window required");
  // The refusal has to come before a panel is shown to the user.
  EXPECT_TRUE(shell.panels().empty());
  // These two commands word the refusal differently from pick_project, so they are checked apart
  // from it.
  for (const char* command : {"import_kind", "project_charsets"}) {
    auto result = shell.invoke("editor-1", command, {{"source", "/fonts/Sans.ttf"}});
    ASSERT_FALSE(result) << command;
    EXPECT_EQ(result.error(), "Launcher required") << command;
  }
}

TEST_F(ProjectInputsTest, RealRuntimeTellsSingleFontsFromFamilies) {
  use_runtime(KAVLO_TEST_RUNTIME);
  make_designspace(dir / "Sans.designspace", {{"Regular", "Sans-Regular.ufo"}});
  write_text(dir / "Sans.ttf", static_truetype());
  // The suffix says font but the content is none, so the answer has to come from reading the file.
  write_text(dir / "notes.ttf", "not a font at all");

  auto family = import_kind(dir / "Sans.designspace");
  ASSERT_TRUE(family) << family.error();
  EXPECT_EQ(*family, Json("family"));
  auto single = import_kind(dir / "Sans.ttf");
  ASSERT_TRUE(single) << single.error();
  EXPECT_EQ(*single, Json("single"));
  auto unreadable = import_kind(dir / "notes.ttf");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), kUnreadableFont);
}

TEST_F(ProjectInputsTest, AcceptsOnlyAnExactAnswerWithSuccess) {
  // With this runtime the file being inspected also scripts the answer, so each case controls both
  // the exit status and the output.
  use_runtime(KAVLO_TEST_INSPECT_FIXTURE);
  struct Case {
    const char* answer;  // exit status, a line end, then the output
    const char* kind;    // null: refused
  };
  // For "0\n \tsingle\r\n" the status is 0 and the output " \tsingle\r\n", which trims to
  // "single". A non-zero status refuses even a correct word. White space is removed at the ends
  // only, so "family\nsingle" stays two lines and matches neither word.
  const Case cases[] = {
      {"0\nfamily\n", "family"},
      {"0\n \tsingle\r\n", "single"},
      {"0\nFamily\n", nullptr},
      {"1\nsingle\n", nullptr},
      {"0\n", nullptr},
      {"0\nsingle family", nullptr},
      {"0\nsingle\xff", nullptr},
      // Unicode white space (no-break space, ideographic space, line separator) is trimmed
      // too; a byte order mark, a zero-width space or a second line is no white space.
      {"0\n\xC2\xA0"
       "family\xE3\x80\x80\xE2\x80\xA8",
       "family"},
      {"0\n\xEF\xBB\xBFsingle", nullptr},
      {"0\nsingle\xE2\x80\x8B", nullptr},
      {"0\nfamily\nsingle\n", nullptr},
      {"0\nsingle\r\n\r\n", "single"},
      {"3\nfamily\n", nullptr},
  };
  for (const auto& c : cases) {
    // Replaces the answer of the case before; the path stays the same throughout.
    write_text(dir / "answer", c.answer);
    auto result = import_kind(dir / "answer");
    if (c.kind) {
      ASSERT_TRUE(result) << c.answer << result.error();
      EXPECT_EQ(*result, Json(c.kind));
    } else {
      ASSERT_FALSE(result) << c.answer;
      EXPECT_EQ(result.error(), kUnreadableFont) << c.answer;
    }
  }
}

TEST_F(ProjectInputsTest, ReportsARuntimeThatCannotStart) {
  use_runtime((dir / "no-runtime").string());
  auto result = import_kind(dir / "Sans.ttf");
  ASSERT_FALSE(result);
  // The reason for the failed start is passed on, and the font is not blamed: the text is not
  // kUnreadableFont.
  EXPECT_EQ(result.error(), "No such file or directory");
}

TEST_F(ProjectInputsTest, ListsTsvSetsSortedByTitleBytes) {
  const fs::path charsets = charsets_runtime();
  // Only the first three are sets. The suffix is case-sensitive here, "tsv" has no suffix, and
  // std::filesystem treats ".tsv" as a name without an extension.
  for (const char* name :
       {"basic-latin.tsv", "cyrillic.tsv", "arabic.tsv", "greek.TSV", "notes.txt", "tsv", ".tsv"}) {
    write_text(charsets / name, "");
  }
  // "greek" has a title but no file that counts, so it must stay out: the files decide what is
  // listed, and this file only supplies titles.
  write_text(charsets / "meta.json",
             R"({"basic-latin": {"title": "Basic Latin"}, "cyrillic": {"title": "Cyrillic"},
                 "greek": {"title": "Greek"}})");
  auto result = shell.invoke("launcher", "project_charsets", Json::object());
  ASSERT_TRUE(result) << result.error();
  // Upper-case letters sort before lower-case ones; a set without a title shows its id.
  EXPECT_EQ(*result, Json::parse(R"([["basic-latin", "Basic Latin"], ["cyrillic", "Cyrillic"],
                                     ["arabic", "arabic"]])"));
}

TEST_F(ProjectInputsTest, FallsBackToTheIdForEveryMissingTitle) {
  const fs::path charsets = charsets_runtime();
  for (const char* id : {"a", "b", "c", "d", "e"})
    write_text(charsets / (std::string(id) + ".tsv"), "");
  struct Case {
    const char* meta;
    Json expected;
  };
  // In the first case only "e" has a text title, and "E" sorts before the lower-case ids. A title
  // that is a number, is missing or has another key gives the id. The other two are valid JSON but
  // no objects, which means no titles and not an error.
  const Case cases[] = {
      {R"({"a": "Title", "b": {"title": 5}, "c": {}, "d": {"name": "D"}, "e": {"title": "E"}})",
       Json::parse(R"([["e", "E"], ["a", "a"], ["b", "b"], ["c", "c"], ["d", "d"]])")},
      {"7", Json::parse(R"([["a", "a"], ["b", "b"], ["c", "c"], ["d", "d"], ["e", "e"]])")},
      {R"([{"title": "A"}])",
       Json::parse(R"([["a", "a"], ["b", "b"], ["c", "c"], ["d", "d"], ["e", "e"]])")},
  };
  for (const auto& c : cases) {
    write_text(charsets / "meta.json", c.meta);
    auto result = shell.invoke("launcher", "project_charsets", Json::object());
    ASSERT_TRUE(result) << c.meta << result.error();
    EXPECT_EQ(*result, c.expected) << c.meta;
  }
}

TEST_F(ProjectInputsTest, EqualTitlesKeepTheListingOrder) {
  const fs::path charsets = charsets_runtime();
  Json meta = Json::object();
  // Eight sets share two titles, so a sort that did not keep equal entries in order would be
  // likely to show.
  for (int i = 0; i < 8; ++i) {
    const std::string id = "set-" + std::to_string(i);
    write_text(charsets / (id + ".tsv"), "");
    meta[id] = {{"title", i % 2 ? "Odd" : "Even"}};
  }
  write_text(charsets / "meta.json", meta.dump());
  Json even = Json::array(), odd = Json::array();
  // The order in which a folder is listed is unspecified, so the expected order is read from the
  // same folder and not assumed to follow the names.
  for (const auto& entry : fs::directory_iterator(charsets)) {
    if (entry.path().extension() != ".tsv") continue;
    const std::string id = entry.path().stem().string();
    (meta[id]["title"] == "Odd" ? odd : even).push_back(Json::array({id, meta[id]["title"]}));
  }
  // "Even" sorts before "Odd", so the even sets come first, each group in listing order.
  Json expected = even;
  expected.insert(expected.end(), odd.begin(), odd.end());
  auto result = shell.invoke("launcher", "project_charsets", Json::object());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, expected);
}

TEST_F(ProjectInputsTest, RefusesBrokenCharsetFolders) {
  const fs::path charsets = charsets_runtime();
  auto charsets_error = [&] {
    auto result = shell.invoke("launcher", "project_charsets", Json::object());
    return result ? std::string("no error") : result.error();
  };
  // The steps build on one folder. At this point it exists but has no meta.json, and that file is
  // required.
  EXPECT_EQ(charsets_error(), "No such file or directory");
  write_text(charsets / "meta.json", "{\"a\": ");
  // The expected text is taken from the parser itself, so the test does not depend on its wording.
  EXPECT_EQ(charsets_error(), support::parse_json("{\"a\": ").error());
  write_text(charsets / "meta.json", "{}");
  // With meta.json now valid, only this name can fail: its bytes are not UTF-8 and could not be
  // returned as JSON text.
  write_text(charsets / "\xff\xfe.tsv", "");
  EXPECT_EQ(charsets_error(), "Invalid charset name");
  for (const char* root : {"/", ""}) {
    use_runtime(root);
    // Settled from the configured path alone: the message differs from the one for a missing
    // meta.json above.
    EXPECT_EQ(charsets_error(), "Missing runtime directory") << root;
  }
}

TEST_F(ProjectInputsTest, ReadsTheCharsetsShippedWithTheRuntime) {
  // No runtime is configured in this test, so its folder is found through the resources.
  shell.set_resource_dir(KAVLO_TEST_RESOURCE_DIR);
  auto result = shell.invoke("launcher", "project_charsets", Json::object());
  ASSERT_TRUE(result) << result.error();
  // An empty list would let the loop at the end pass without checking anything.
  ASSERT_FALSE(result->empty());
  EXPECT_NE(std::find(result->begin(), result->end(), Json::array({"basic-latin", "Basic Latin"})),
            result->end());
  // A set without a title is listed with its id in both places, so equal halves reveal a missing
  // title.
  for (const auto& pair : *result) EXPECT_NE(pair[0], pair[1]) << "a set without a title";
}

}  // namespace
}  // namespace kavlo
