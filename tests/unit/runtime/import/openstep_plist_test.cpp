// The OpenStep property list parser: values, escapes, separators, and refusals that name where
// the text goes wrong.

#include "import/openstep_plist.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavlo_local {
namespace {

using nlohmann::json;

// Scalars stay strings, so 0041 keeps its leading zeros. A comma may end a list, and the last
// entry needs no semicolon. \U takes four hexadecimal digits of UTF-16: D83D and DE00 join into
// U+1F600, while a lone half becomes U+FFFD. Three digits are octal, so \101 is "A" and \012 a
// newline.
TEST(OpenstepPlistTest, ReadsNestedValuesAsStringsObjectsAndArrays) {
  const std::string text = R"({
key = bare.Value_1/$-+:x;
"quoted key" = "a \"b\" \\ c\n\td";
numbers = (1, -2.5, 0041,);
empty = {};
none = ();
nested = ({inner = (x, {deep = "";});}, y);
unicode = "\U00C0\UD83D\UDE00\101\012";
lone = "\UD83Dx";
data = <0fA1 7c>;
utf8 = "Ĉ ü";
last = 1
})";
  auto value = openstep_plist::parse(text, "test.plist");
  ASSERT_TRUE(value) << value.error();
  // In nlohmann's braces, a list made up of pairs that each start with a string is an object;
  // other lists are arrays.
  json expected = {
      {"key", "bare.Value_1/$-+:x"},
      {"quoted key", "a \"b\" \\ c\n\td"},
      {"numbers", {"1", "-2.5", "0041"}},
      {"empty", json::object()},
      {"none", json::array()},
      {"nested", {{{"inner", {"x", {{"deep", ""}}}}}, "y"}},
      {"unicode", "\u00C0\U0001F600A\n"},
      {"lone", "\uFFFDx"},
      {"data", "0fA17c"},
      {"utf8", "Ĉ ü"},
      {"last", "1"},
  };
  EXPECT_EQ(*value, expected);
}

TEST(OpenstepPlistTest, RefusesBrokenTextNamingLineAndColumn) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Lines and columns count from 1, and a newline restarts the column. An unterminated string is
  // reported where the text ends, column 13, not at its opening quote, column 6.
  const Case cases[] = {
      {"{a = (1, 2", "doc: line 1, column 11: unexpected end of file"},
      {"{a = 1;\nb 2;}", "doc: line 2, column 3: unexpected '2'"},
      {"{a = 1 b = 2;}", "doc: line 1, column 8: unexpected 'b'"},
      {"(a b)", "doc: line 1, column 4: unexpected 'b'"},
      {"{a = \"open;}", "doc: line 1, column 13: unterminated string"},
      {"{a = \"\\U12\";}", "doc: line 1, column 9: invalid \\U escape"},
      {"{a = 1;} }", "doc: line 1, column 10: unexpected text after the end of the document"},
      {"{a = ;}", "doc: line 1, column 6: unexpected ';'"},
      {"{a = <0g>;}", "doc: line 1, column 8: unexpected 'g'"},
      {"{a = \x01;}", "doc: line 1, column 6: unexpected byte 1"},
      {"", "doc: line 1, column 1: unexpected end of file"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    auto value = openstep_plist::parse(test.text, "doc");
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), test.error);
  }
}

// The limit itself must pass and one level more must fail, which pins the boundary from both
// sides.
TEST(OpenstepPlistTest, LimitsNesting) {
  auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '(') +
           std::string(static_cast<size_t>(depth), ')');
  };
  EXPECT_TRUE(openstep_plist::parse(nested(openstep_plist::kMaxDepth), "doc"));
  auto deeper = openstep_plist::parse(nested(openstep_plist::kMaxDepth + 1), "doc");
  ASSERT_FALSE(deeper);
  EXPECT_NE(deeper.error().find("nested deeper than"), std::string::npos) << deeper.error();
  // Far beyond any stack: refused at the limit, not by crashing.
  EXPECT_FALSE(openstep_plist::parse(std::string(1'000'000, '{'), "doc"));
}

}  // namespace
}  // namespace kavlo_local
