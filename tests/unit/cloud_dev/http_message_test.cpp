#include "cloud_dev/http_message.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace cloud_dev::http {
namespace {

TEST(FormDecode, KeepsTheServicesRulesForFields) {
  struct Case {
    std::string text;
    std::optional<Fields> fields;
  };
  const Case cases[] = {
      {"a=1&b=x+y%2B", Fields{{"a", "1"}, {"b", "x y+"}}},
      // Empty pairs are skipped, a field without a value is absent.
      {"a=1&&b&c=&", Fields{{"a", "1"}}},
      {"", Fields{}},
      // Any byte may be escaped, not only UTF-8.
      {"n=%00%ff", Fields{{"n", std::string("\0\xff", 2)}}},
      {"a=1&a=2", std::nullopt},
      {"a=%4", std::nullopt},
      {"a=%zz", std::nullopt},
      {"%=1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(form_decode(c.text), c.fields) << c.text;
}

TEST(PathSegments, DecodesEachSegmentAndRefusesBrokenEscapes) {
  using Segments = std::vector<std::string>;
  EXPECT_EQ(path_segments("/fonts/a%2Fb+c/"), (Segments{"fonts", "a/b+c", ""}));
  EXPECT_EQ(path_segments("/"), Segments{});
  EXPECT_EQ(path_segments("/a/%G0"), std::nullopt);
  EXPECT_EQ(path_segments("/a%2"), std::nullopt);
  EXPECT_EQ(path_segments("a"), std::nullopt);
}

}  // namespace
}  // namespace cloud_dev::http
