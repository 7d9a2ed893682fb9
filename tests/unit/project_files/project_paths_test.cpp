// The names and folders the project-file commands derive from paths and page arguments.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project_files/drafts.hpp"
#include "project_files/duplicate.hpp"
#include "project_files/export_saving.hpp"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// Formats match exactly, including case and spaces. The token may use letters, digits, '-' and
// '_', the URL-safe Base64 alphabet.
TEST(ProjectPathsTest, ExportsNeedAKnownFormatAndA27CharacterToken) {
  const std::string token = "AbCdEfGhIjKlMnOpQrStUvWx-_0";
  for (const char* format : {"otf", "ttf", "woff", "woff2", "zip"}) {
    EXPECT_TRUE(project_files::is_valid_export(token, format)) << format;
  }
  for (const char* format : {"WOFF2", "ufo", "otf ", "", "woff3"}) {
    EXPECT_FALSE(project_files::is_valid_export(token, format)) << format;
  }
  // The first two have 26 and 28 characters; the others keep the length of 27 but end in a
  // character outside the alphabet.
  for (const std::string& bad :
       {token.substr(1), token + "A", token.substr(1) + "+", token.substr(1) + "/",
        token.substr(1) + "=", token.substr(1) + "\xC3"}) {
    EXPECT_FALSE(project_files::is_valid_export(bad, "otf")) << bad;
  }
}

// One extension is removed, so "a.b.ufo" gives "a.b", and a trailing slash makes no difference.
TEST(ProjectPathsTest, DraftNameFollowsTheProjectStem) {
  EXPECT_EQ(project_files::draft_file_name("/Fonts/My Sans.ufo"), "My Sans.kavlo-draft.json");
  EXPECT_EQ(project_files::draft_file_name("/Fonts/Family/Family.designspace"),
            "Family.kavlo-draft.json");
  EXPECT_EQ(project_files::draft_file_name("/Fonts/a.b.ufo"), "a.b.kavlo-draft.json");
  EXPECT_EQ(project_files::draft_file_name("/Fonts/Sans.ufo/"), "Sans.kavlo-draft.json");
  for (const char* no_stem : {"/", "/Fonts/..", ""}) {
    EXPECT_EQ(project_files::draft_file_name(no_stem), "Font.kavlo-draft.json") << no_stem;
  }
  // The byte 0xFF cannot occur in UTF-8, and the whole stem is then given up for "Font" instead of
  // being cleaned.
  EXPECT_EQ(project_files::draft_file_name("/Fonts/Bad\xFF.ufo"), "Font.kavlo-draft.json");
}

// The project folder itself counts as inside. "My Sans.ufo2" starts with the same text but is
// another component, so a plain prefix comparison would be wrong here.
TEST(ProjectPathsTest, InsideTheProjectComparesWholeComponents) {
  const fs::path project = "/Fonts/My Sans.ufo";
  EXPECT_TRUE(project_files::is_inside_project("/Fonts/My Sans.ufo", project));
  EXPECT_TRUE(project_files::is_inside_project("/Fonts/My Sans.ufo/glyphs", project));
  EXPECT_TRUE(project_files::is_inside_project("/Fonts/My Sans.ufo", "/Fonts/My Sans.ufo/"));
  EXPECT_FALSE(project_files::is_inside_project("/Fonts", project));
  EXPECT_FALSE(project_files::is_inside_project("/Fonts/My Sans.ufo2", project));
  EXPECT_FALSE(project_files::is_inside_project("/Fonts/My Sans", project));
  EXPECT_FALSE(project_files::is_inside_project("/Other/My Sans.ufo", project));
}

// A designspace project is copied as its family folder, so the suggestion has no extension and the
// dialog starts one level higher: "/A/Family/Family.designspace" starts in "/A". The extension is
// recognised in any letter case.
TEST(ProjectPathsTest, DuplicateSuggestsACopyBesideTheProjectOrItsFamilyFolder) {
  EXPECT_EQ(project_files::suggested_name("/Fonts/MySans.ufo"), "MySans Copy.ufo");
  EXPECT_EQ(project_files::suggested_name("/A/Family/Family.designspace"), "Family Copy");
  EXPECT_EQ(project_files::suggested_name("/A/Family/Family.DesignSpace"), "Family Copy");
  // std::filesystem takes a name with just a leading dot as a stem without extension, so this is
  // not treated as a family.
  EXPECT_EQ(project_files::suggested_name("/A/.designspace"), ".designspace Copy.ufo");
  EXPECT_EQ(project_files::suggested_name("/"), "Font Copy.ufo");

  EXPECT_EQ(project_files::starting_folder("/Fonts/MySans.ufo"), fs::path("/Fonts"));
  EXPECT_EQ(project_files::starting_folder("/A/Family/Family.designspace"), fs::path("/A"));
  EXPECT_EQ(project_files::starting_folder("/Family/Family.designspace"), fs::path("/"));
  // The parent of "/" is "/" again, so going up twice stops at the root.
  EXPECT_EQ(project_files::starting_folder("/Family.designspace"), fs::path("/"));
  EXPECT_EQ(project_files::starting_folder("/"), std::nullopt);
  // A bare file name has no parent folder to start from.
  EXPECT_EQ(project_files::starting_folder("MySans.ufo"), std::nullopt);
}

}  // namespace
}  // namespace kavlo
