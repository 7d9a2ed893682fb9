/*
 * Checks how a suggested name becomes a usable export file name. Characters that are not allowed
 * are dropped, the rest is cut after 100 characters and trimmed, and "Font" stands in when nothing
 * is left.
 */
#include "project_files/export_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavlo {
namespace {

struct Case {
  // A std::string rather than a char pointer, so that the row with an embedded NUL keeps all of
  // its 8 bytes.
  std::string suggested;
  std::string cleaned;
};

// The six marks are space, comma, hyphen, underscore and the two square brackets. Others are
// removed, not replaced: "../My Font: Bold.otf" becomes "My Font Boldotf".
TEST(ExportNameTest, KeepsLettersDigitsAndSixMarksOnly) {
  const std::vector<Case> cases = {
      {"My Sans Bold", "My Sans Bold"},
      {"../My Font: Bold.otf", "My Font Boldotf"},
      {"..", "Font"},
      {"...", "Font"},
      {"   ", "Font"},
      {"", "Font"},
      {"/etc/passwd", "etcpasswd"},
      {"C:\\Fonts\\Sans", "CFontsSans"},
      {"Sans [Bold], Italic_-2", "Sans [Bold], Italic_-2"},
      {"\"quoted\" 'name' <tag> |pipe| *?", "quoted name tag pipe"},
      {std::string("Nul\0Byte", 8), "NulByte"},
      {"Tab\tNew\nLine\r", "TabNewLine"},
      {"  Padded  ", "Padded"},
      {"\xE2\x80\x8FRTL\xE2\x80\xAE mark\xE2\x80\xAC", "RTL mark"},  // RLM, RLO, PDF
      {"Smile 😀", "Smile"},                                          // emoji
      {"Café Ñandú", "Café Ñandú"},
      {"Шрифт", "Шрифт"},
      {"字体", "字体"},    // CJK
      {"خط ٣", "خط ٣"},    // Arabic letters, Arabic-Indic 3
      {"½ Ⅻ", "½ Ⅻ"},      // ½ (No), Roman twelve (Nl)
      {"कि", "कि"},        // vowel sign is Alphabetic
      {"e\xCC\x81", "e"},  // a combining accent is not
      // Invalid UTF-8: a stray byte, an overlong slash, a surrogate.
      {"A\xFF\xC0\xAF\x42\xED\xA0\x80", "AB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(project_files::clean_export_name(c.suggested), c.cleaned) << c.suggested;
  }
}

TEST(ExportNameTest, CutsAfterTheFirstHundredKeptCharactersThenTrims) {
  EXPECT_EQ(project_files::clean_export_name(std::string(150, 'a')), std::string(100, 'a'));
  EXPECT_EQ(project_files::clean_export_name(std::string(200, '.') + "Sans"),
            "Sans");  // dropped ones do not count
  std::string wide;
  for (int i = 0; i < 101; ++i) wide += "ж";  // 101 Cyrillic letters, two bytes each
  // The limit counts characters, not bytes: 100 letters of two bytes each make 200 bytes.
  EXPECT_EQ(project_files::clean_export_name(wide), wide.substr(0, 200));
  // The 99 spaces and "a" fill the hundred, "b" is cut, and trimming leaves "a". With one more
  // space only spaces remain, which gives "Font".
  EXPECT_EQ(project_files::clean_export_name(std::string(99, ' ') + "ab"), "a");
  EXPECT_EQ(project_files::clean_export_name(std::string(100, ' ') + "ab"), "Font");
}

TEST(ExportNameTest, ClassifiesTheEdgesOfTheTable) {
  for (char32_t yes : {U'0', U'9', U'A', U'z', U'\u00AA', U'\u00B2', U'\u0660', U'\U000323AF'}) {
    EXPECT_TRUE(project_files::is_alphanumeric(yes)) << static_cast<unsigned>(yes);
  }
  // Several of these sit right beside an accepted character: '/' and ':' enclose the digits, '@'
  // precedes 'A', and U+323B0 follows U+323AF.
  for (char32_t no : {U'\0', U'/', U':', U'@', U'[', U'_', U'\u00B7', U'\u200F', U'\U0001F600',
                      U'\U000323B0', char32_t{0x10FFFF}}) {
    EXPECT_FALSE(project_files::is_alphanumeric(no)) << static_cast<unsigned>(no);
  }
}

}  // namespace
}  // namespace kavlo
