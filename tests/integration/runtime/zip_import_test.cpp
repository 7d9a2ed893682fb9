// kavlo-local with zip archives: inspected and imported by what they hold (one UFO, one
// designspace with its masters, or one font file), and refused when they are unsafe to unpack.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "runtime_session.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local {
namespace {

using nlohmann::json;

// Has to be installed on the machine that runs the tests; its bytes serve as a real, static font.
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The type comes last and has a default, so a plain file can be written as just a name and its
// bytes.
struct Entry {
  enum Type { kFile, kFolder, kSymlink };
  std::string name;
  std::string data;  // a file's bytes, or a link's target
  Type type = kFile;
};
using Entries = std::vector<Entry>;

// Writes the entries in the given order and under the given names, without tidying them, which is
// how the tests get archives with "../" and absolute entries. It returns void because the fatal
// assertions need that.
void write_zip(const fs::path& path, const Entries& entries) {
  struct archive* zip = archive_write_new();
  ASSERT_EQ(archive_write_set_format_zip(zip), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(zip, path.c_str()), ARCHIVE_OK);
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    if (item.type == Entry::kSymlink) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, item.data.c_str());
    } else {
      archive_entry_set_filetype(entry, item.type == Entry::kFolder ? AE_IFDIR : AE_IFREG);
      // The size has to be set before the header is written, since libarchive accepts no more data
      // for an entry than its header declares.
      archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
    }
    archive_entry_set_perm(entry, 0644);
    EXPECT_EQ(archive_write_header(zip, entry), ARCHIVE_OK) << archive_error_string(zip);
    if (item.type == Entry::kFile && !item.data.empty()) {
      archive_write_data(zip, item.data.data(), item.data.size());
    }
    archive_entry_free(entry);
  }
  // Closing writes the zip's central directory, without which the file could not be read as a
  // complete archive.
  archive_write_close(zip);
  archive_write_free(zip);
}

// The entries of a folder on disk, named `prefix` + their relative path.
Entries entries_of(const fs::path& folder, const std::string& prefix) {
  // The folder itself comes first. tree() marks folders with a trailing slash, and its sorted
  // order puts a folder ahead of its contents: with the prefix "Wrap/Light.ufo", "glyphs/" becomes
  // "Wrap/Light.ufo/glyphs/", followed by the files in it.
  Entries entries{{prefix + "/", "", Entry::kFolder}};
  for (const auto& [name, data] : tree(folder)) {
    bool is_folder = name.back() == '/';
    entries.push_back({prefix + "/" + name, data, is_folder ? Entry::kFolder : Entry::kFile});
  }
  return entries;
}

// The left side is taken by value, so lists that several cases build on, such as dejavu and ufo,
// stay as they were.
Entries operator+(Entries a, const Entries& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The file names go into the XML unescaped and the sources get no name attribute, so pass names
// without XML special characters.
std::string designspace(const std::vector<std::string>& masters) {
  std::string text = "<?xml version=\"1.0\"?>\n<designspace format=\"5.0\"><sources>";
  for (const auto& master : masters) text += "<source filename=\"" + master + "\"/>";
  return text + "</sources></designspace>\n";
}

// Each test starts with two UFOs made by the runtime itself, and an empty work folder. Bold stays
// as the runtime wrote it, while Light gets extra files that an import has to carry over.
class ZipImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = support::TempDir::create("kavlo-zip-test-");
    ASSERT_TRUE(made) << made.error();
    m_dir.emplace(std::move(*made));
    // Archives and their sources live in `sources`; imports go to `work`, so that an entry
    // escaping one level up from the work folder would land in sight.
    fs::create_directory(sources());
    fs::create_directory(work());
    for (const char* style : {"Light", "Bold"}) {
      fs::path ufo = sources() / (std::string(style) + ".ufo");
      // The session ends with this turn of the loop, so it is gone before files are added to
      // Light.ufo below.
      Session made_ufo({protocol::kCharset, "blank", protocol::kProject, ufo.string()});
      ASSERT_TRUE(made_ufo.announced()) << made_ufo.first_line();
    }
    // Files a UFO may carry besides what the runtime writes, to be kept as they are.
    fs::path light = sources() / "Light.ufo";
    std::ofstream(light / "features.fea") << "languagesystem DFLT dflt;\n";
    std::ofstream(light / "kerning.plist") << "<plist version=\"1.0\"><dict/></plist>\n";
    fs::create_directories(light / "images");
    // The length is given because the data ends in a zero byte, which a string built from the bare
    // literal would drop: 4 bytes instead of 5.
    std::ofstream(light / "images" / "sketch.png", std::ios::binary) << std::string("\x89PNG\0", 5);
    fs::create_directories(light / "data" / "com.example");
    std::ofstream(light / "data" / "com.example" / "notes.txt") << "keep me";
  }

  const fs::path& dir() const { return m_dir->path(); }
  fs::path sources() const { return dir() / "sources"; }
  fs::path work() const { return dir() / "work"; }

  // The archive goes to the sources folder, so checks on the work folder see just what an import
  // left there. A second archive with the same name would overwrite the first.
  fs::path zip(const std::string& name, const Entries& entries) {
    fs::path path = sources() / name;
    write_zip(path, entries);
    return path;
  }

  // `top` is put directly before the names, so it has to be empty or end in a slash: "Family/"
  // gives "Family/masters/Light.ufo".
  Entries family_entries(const std::string& top) {
    return Entries{
               {top + "Family.designspace", designspace({"masters/Light.ufo", "masters/Bold.ufo"})},
               {top + "README.txt", "read me"}} +
           entries_of(sources() / "Light.ufo", top + "masters/Light.ufo") +
           entries_of(sources() / "Bold.ufo", top + "masters/Bold.ufo");
  }

 private:
  std::optional<support::TempDir> m_dir;
};

TEST_F(ZipImportTest, InspectionTellsWhatTheArchiveHolds) {
  Entries ufo = entries_of(sources() / "Light.ufo", "Wrap/Light.ufo");
  Entries dejavu = {{"fonts/DejaVuSans.ttf", read_text(kDejaVu)}, {"LICENSE", "free"}};
  struct Case {
    const char* name;
    Entries entries;
    const char* kind;    // empty when refused
    const char* reason;  // part of the refusal
  };
  // What counts is the number of fonts and not of files: a LICENSE or a wrapping folder changes
  // nothing, and entries under __MACOSX are ignored even when their names end in .designspace. A
  // designspace makes its UFOs masters of one family, whereas two UFOs without one are refused.
  const Case cases[] = {
      {"wrapped UFO", ufo, "single", ""},
      {"UFO with macOS resource forks",
       entries_of(sources() / "Bold.ufo", "Bold.ufo") +
           Entries{{"__MACOSX/Bold.ufo/._metainfo.plist", "fork"},
                   {"__MACOSX/._X.designspace", "f"}},
       "single", ""},
      {"designspace with masters", family_entries("Family/"), "family", ""},
      {"font file", dejavu, "single", ""},
      {"Glyphs source",
       {{"Sans.glyphs", "{fontMaster = ({id = m;}); glyphs = ();}"}},
       "single",
       ""},
      {"no font",
       {{"notes.txt", "hello"}},
       "",
       "the archive holds no UFO, designspace or font file"},
      {"two fonts", dejavu + Entries{{"fonts/Other.otf", "x"}}, "",
       "the archive holds several font files"},
      {"two UFOs", ufo + entries_of(sources() / "Bold.ufo", "Bold.ufo"), "",
       "the archive holds several UFOs"},
      {"two designspaces", family_entries("") + Entries{{"Other.designspace", "x"}}, "",
       "several designspaces"},
      {"missing master",
       Entries{{"Family.designspace", designspace({"Light.ufo", "Gone.ufo"})}} +
           entries_of(sources() / "Light.ufo", "Light.ufo"),
       "", "Gone.ufo is not in the archive"},
      {"master outside",
       Entries{{"Family/Family.designspace", designspace({"../Light.ufo"})}} +
           entries_of(sources() / "Light.ufo", "Light.ufo"),
       "", "../Light.ufo lies outside the designspace's folder"},
      {"unreadable font", {{"Sans.ttf", "not a font at all"}}, "", "Sans.ttf: not a readable font"},
      {"parent entry", dejavu + Entries{{"../evil.txt", "x"}}, "", "points outside the archive"},
      {"absolute entry", dejavu + Entries{{"/tmp/evil.txt", "x"}}, "",
       "points outside the archive"},
      {"symbolic link", dejavu + Entries{{"fonts/link", "/etc/passwd", Entry::kSymlink}}, "",
       "the entry fonts/link is a link"},
  };
  int number = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The extension is in capitals on purpose, as an archive has to be recognized that way too.
    // The number keeps the archives of the cases apart.
    fs::path archive = zip("case" + std::to_string(++number) + ".ZIP", test.entries);
    expect_inspection(archive, test.kind, {archive.string(), test.reason});
  }
  fs::path not_zip = sources() / "plain.zip";
  std::ofstream(not_zip) << "just text";
  expect_inspection(not_zip, "", {"plain.zip"});
  // Inspection unpacks privately and leaves nothing in the folders it was given.
  EXPECT_FALSE(fs::exists(dir() / "evil.txt"));
  EXPECT_TRUE(fs::is_empty(work()));
}

TEST_F(ZipImportTest, ArchivedUfoIsPlacedWholeUnderTheDestinationRules) {
  // The wrapping folder must not show up in the result: the contents of Wrap/Light.ufo land
  // directly in Imported.ufo.
  fs::path archive = zip("Light.zip", entries_of(sources() / "Light.ufo", "Wrap/Light.ufo"));
  fs::path ufo = work() / "Imported.ufo";
  {
    Session run({protocol::kDestination, "new", protocol::kImportFile, archive.string(),
                 protocol::kProject, ufo.string()});
    ASSERT_TRUE(run.announced()) << run.first_line();
    json project = get_json(run.port(), "/api/project");
    EXPECT_EQ(project["kind"], "ufo");
    EXPECT_EQ(project["path"], ufo.string());
  }
  // Names and bytes are compared for the whole tree, so this fails if the import drops the images
  // or data folder, or rewrites a file in another form.
  EXPECT_EQ(tree(ufo), tree(sources() / "Light.ufo"));

  // "new" refuses an existing folder; a token naming its modification time replaces it.
  auto before = tree(work());
  Session refused({protocol::kDestination, "new", protocol::kImportFile, archive.string(),
                   protocol::kProject, ufo.string()});
  EXPECT_EQ(refused.first_line().rfind(kNotCreated, 0), 0u) << refused.first_line();
  // Covers the whole work folder, so a leftover working copy beside the untouched UFO would be
  // noticed as well.
  EXPECT_EQ(tree(work()), before);

  fs::path chosen = work() / "Chosen.ufo";
  fs::create_directory(chosen);
  struct stat info {};
  ASSERT_EQ(::stat(chosen.c_str(), &info), 0);
  // The token is the time in whole nanoseconds: 1700000000 s and 5 ns give 1700000000000000005.
  // Nothing may be created in the folder between reading the time and the run, or the token would
  // be stale.
  std::string token = std::to_string(static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000ull +
                                     static_cast<uint64_t>(info.st_mtim.tv_nsec));
  Session replaced({protocol::kDestination, token, protocol::kImportFile, archive.string(),
                    protocol::kProject, chosen.string()});
  ASSERT_TRUE(replaced.announced()) << replaced.first_line();
  EXPECT_EQ(tree(chosen), tree(sources() / "Light.ufo"));
  // Imported.ufo and Chosen.ufo; a third entry would be something the refused or the replacing run
  // left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(work()), fs::directory_iterator()), 2);
}

TEST_F(ZipImportTest, ArchivedDesignspaceBecomesTheFamilyFolder) {
  // Two levels of wrapping folders, both of which have to disappear.
  fs::path archive = zip("Family.zip", family_entries("Upload/Family/"));
  fs::path document = work() / "New" / "New.designspace";
  Session run({protocol::kImportFile, archive.string(), protocol::kProject, document.string()});
  ASSERT_TRUE(run.announced()) << run.first_line();

  json project = get_json(run.port(), "/api/project");
  EXPECT_EQ(project["kind"], "designspace");
  EXPECT_EQ(project["path"], document.string());
  ASSERT_EQ(project["masters"].size(), 2u);
  // The masters keep the order of the document, Light before Bold, and not that of the alphabet.
  EXPECT_EQ(project["masters"][0]["path"], (work() / "New" / "masters" / "Light.ufo").string());
  EXPECT_EQ(project["masters"][1]["path"], (work() / "New" / "masters" / "Bold.ufo").string());
  // The document takes the name of the project, so the archived name must be gone. Other files,
  // like the README, keep theirs.
  EXPECT_FALSE(fs::exists(work() / "New" / "Family.designspace"));
  EXPECT_EQ(read_text(work() / "New" / "README.txt"), "read me");
  EXPECT_EQ(tree(work() / "New" / "masters" / "Light.ufo"), tree(sources() / "Light.ufo"));
}

TEST_F(ZipImportTest, ArchivedFontImportsLikeTheFontFile) {
  fs::path archive = zip("DejaVu.zip", {{"DejaVuSans.ttf", read_text(kDejaVu)}});
  fs::path from_zip = work() / "FromZip.ufo";
  fs::path from_file = work() / "FromFile.ufo";
  {
    Session run({protocol::kDestination, "new", protocol::kImportFile, archive.string(),
                 protocol::kProject, from_zip.string()});
    ASSERT_TRUE(run.announced()) << run.first_line();
  }
  Session run({protocol::kDestination, "new", protocol::kImportFile, kDejaVu.string(),
               protocol::kProject, from_file.string()});
  ASSERT_TRUE(run.announced()) << run.first_line();
  // Equal trees also mean that nothing in the written UFO depends on the moment of the import, on
  // the project's name or on the path the font was read from.
  EXPECT_EQ(tree(from_zip), tree(from_file));

  // A static font is no family, inside an archive as outside.
  Session family({protocol::kImportFile, archive.string(), protocol::kProject,
                  (work() / "F" / "F.designspace").string()});
  // The message has to name the archive the user chose, not just the font unpacked from it.
  EXPECT_NE(family.first_line().find("DejaVu.zip"), std::string::npos) << family.first_line();
  EXPECT_NE(family.first_line().find("the font holds a single master"), std::string::npos);
  EXPECT_FALSE(fs::exists(work() / "F"));
}

TEST_F(ZipImportTest, RefusedArchivesLeaveNothingBehind) {
  Entries ufo = entries_of(sources() / "Light.ufo", "Light.ufo");
  // An absolute path inside the test's own folder, where writing would succeed, so a file that did
  // get out would be found by the check below.
  std::string absolute = (dir() / "absolute-evil.txt").string();
  struct Case {
    const char* name;
    Entries entries;
    const char* project;  // inside the work folder
    const char* reason;
  };
  // Joined to the work folder, "Light.ufo/../../evil.txt" and "masters/../../evil.txt" both lead
  // one level above it, to the evil.txt checked below. The offending entries come last, after
  // valid content has already been listed, so a late refusal has to clean up too.
  const Case cases[] = {
      {"parent entry in a UFO", ufo + Entries{{"Light.ufo/../../evil.txt", "x"}}, "A.ufo",
       "points outside the archive"},
      {"absolute entry in a UFO", ufo + Entries{{absolute, "x"}}, "B.ufo",
       "points outside the archive"},
      {"symbolic link in a UFO", ufo + Entries{{"Light.ufo/data/link", "/etc", Entry::kSymlink}},
       "C.ufo", "is a link"},
      {"parent entry in a family", family_entries("") + Entries{{"masters/../../evil.txt", "x"}},
       "D/D.designspace", "points outside the archive"},
      {"missing master in a family",
       Entries{{"Family.designspace", designspace({"masters/Light.ufo", "masters/Gone.ufo"})}} +
           entries_of(sources() / "Light.ufo", "masters/Light.ufo"),
       "E/E.designspace", "masters/Gone.ufo is not in the archive"},
      {"broken UFO", {{"Bad.ufo/metainfo.plist", "<plist"}}, "G.ufo", ""},
  };
  int number = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    fs::path archive = zip("refused" + std::to_string(++number) + ".zip", test.entries);
    fs::path project = work() / test.project;
    std::vector<std::string> arguments{protocol::kImportFile, archive.string(), protocol::kProject,
                                       project.string()};
    // A single UFO is created under a destination token, and that option goes in front; a family
    // is imported without one.
    if (project.extension() == ".ufo")
      arguments.insert(arguments.begin(), {protocol::kDestination, "new"});
    Session run(arguments);
    EXPECT_EQ(run.first_line().rfind(kNotCreated, 0), 0u) << run.first_line();
    EXPECT_NE(run.first_line().find(archive.filename().string()), std::string::npos)
        << run.first_line();
    // An empty reason is found in any line, so for the broken UFO just the prefix and the
    // archive's name are checked.
    EXPECT_NE(run.first_line().find(test.reason), std::string::npos) << run.first_line();
    // For a family this includes the project's own folder: neither D nor E may remain after the
    // refusal.
    EXPECT_TRUE(fs::is_empty(work()));
    EXPECT_FALSE(fs::exists(dir() / "evil.txt"));
    EXPECT_FALSE(fs::exists(absolute));
  }
}

}  // namespace
}  // namespace kavlo_local
