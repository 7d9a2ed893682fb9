#include "support/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace support {
namespace {

struct ParseCase {
  std::string input;
  Url expected;
};

TEST(ParseUrl, SplitsUrlsIntoTheirParts) {
  const ParseCase cases[] = {
      {"kavlo-editor://localhost/x?y",
       {.scheme = "kavlo-editor", .host = "localhost", .path = "/x", .query = "y"}},
      {"kavlo-editor://localhost", {.scheme = "kavlo-editor", .host = "localhost", .path = "/"}},
      // A scheme curl does not know has no default port, so 80 stays explicit.
      {"kavlo-editor://localhost:80/",
       {.scheme = "kavlo-editor", .host = "localhost", .path = "/", .port = 80}},
      {"kavlo-editor://user@localhost/",
       {.scheme = "kavlo-editor", .user = "user", .host = "localhost", .path = "/"}},
      {"kavlo-editor://:secret@localhost/",
       {.scheme = "kavlo-editor", .password = "secret", .host = "localhost", .path = "/"}},
      // The default port of http counts as no port.
      {"http://127.0.0.1:80/", {.scheme = "http", .host = "127.0.0.1", .path = "/"}},
      {"https://example.com:443/", {.scheme = "https", .host = "example.com", .path = "/"}},
      {"http://127.0.0.1:5173/",
       {.scheme = "http", .host = "127.0.0.1", .path = "/", .port = 5173}},
      {"http://127.0.0.1:0/", {.scheme = "http", .host = "127.0.0.1", .path = "/", .port = 0}},
      // A bare "?" is an empty query, not an absent one.
      {"http://127.0.0.1:5173/?",
       {.scheme = "http", .host = "127.0.0.1", .path = "/", .port = 5173, .query = ""}},
      {"http://h/a%20b?x=%41&y#frag%42",
       {.scheme = "http",
        .host = "h",
        .path = "/a%20b",
        .fragment = "frag%42",
        .query = "x=%41&y"}},
      {"HTTP://127.0.0.1:8000/",
       {.scheme = "http", .host = "127.0.0.1", .path = "/", .port = 8000}},
      // Hosts of the web's schemes are read without regard to case, others' as written.
      {"http://LOCALHOST:8080/",
       {.scheme = "http", .host = "localhost", .path = "/", .port = 8080}},
      {"HTTPS://Cloud.Example.COM/", {.scheme = "https", .host = "cloud.example.com", .path = "/"}},
      {"kavlo-editor://LocalHost/", {.scheme = "kavlo-editor", .host = "LocalHost", .path = "/"}},
      {"http://[::1]:8080/a?b#c",
       {.scheme = "http",
        .host = "[::1]",
        .path = "/a",
        .fragment = "c",
        .port = 8080,
        .query = "b"}},
      {"http://[fe80::1%25eth0]:8/",
       {.scheme = "http", .host = "[fe80::1%25eth0]", .path = "/", .port = 8}},
      // Dot segments are resolved, encoded ones are not.
      {"kavlo-editor://localhost/a/../b/./c/%2e%2e",
       {.scheme = "kavlo-editor", .host = "localhost", .path = "/b/c/%2e%2e"}},
      {"http://h/p?a=1?b=2/../c",
       {.scheme = "http", .host = "h", .path = "/p", .query = "a=1?b=2/../c"}},
      // With three slashes curl takes the first path segment as the host.
      {"kavlo-editor:///x/y", {.scheme = "kavlo-editor", .host = "x", .path = "/y"}},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error();
    EXPECT_EQ(url->scheme, c.expected.scheme) << c.input;
    EXPECT_EQ(url->user, c.expected.user) << c.input;
    EXPECT_EQ(url->password, c.expected.password) << c.input;
    EXPECT_EQ(url->host, c.expected.host) << c.input;
    EXPECT_EQ(url->port, c.expected.port) << c.input;
    EXPECT_EQ(url->path, c.expected.path) << c.input;
    EXPECT_EQ(url->query, c.expected.query) << c.input;
    EXPECT_EQ(url->fragment, c.expected.fragment) << c.input;
  }
}

TEST(ParseUrl, RefusesHostileInputWithTheParsersText) {
  const std::pair<std::string, std::string> cases[] = {
      {"not a url", "Bad scheme"},
      {"", "Bad scheme"},
      {"/relative/path", "Bad scheme"},
      {" http://127.0.0.1:5173/", "Bad scheme"},
      {"kavlo-editor:localhost", "Unsupported number of slashes following scheme"},
      {"http://127.0.0.1:99999/", "Port number was not a decimal number between 0 and 65535"},
      {"http://127.0.0.1:-1/", "Port number was not a decimal number between 0 and 65535"},
      {"http://127.0.0.1:5173/a b", "Bad path"},
      {"http://exa mple.com/", "Bad hostname"},
      {"http://[::1/", "Bad IPv6 address"},
      {"kavlo-editor://", "No host part in the URL"},
      {"http://user@/", "No host part in the URL"},
      {std::string("http://127.0.0.1/\0evil", 22), "Malformed input to a URL function"},
      {"http://127.0.0.1/\r\nX: y", "Bad path"},
      {"file:./d:/x", "Bad file:// URL"},
  };
  for (const auto& [input, error] : cases) {
    auto url = parse_url(input);
    ASSERT_FALSE(url) << input;
    EXPECT_EQ(url.error(), error) << input;
  }
}

TEST(UrlText, WritesUrlsBackOut) {
  const std::pair<std::string, std::string> cases[] = {
      {"kavlo-editor://localhost", "kavlo-editor://localhost/"},
      {"http://127.0.0.1:80/x", "http://127.0.0.1/x"},
      {"http://127.0.0.1:5173/?", "http://127.0.0.1:5173/?"},
      {"https://u:p@h:8443/a%20b?q=1#f", "https://u:p@h:8443/a%20b?q=1#f"},
      {"http://[fe80::1%25eth0]:8/", "http://[fe80::1%25eth0]:8/"},
      // A host's escapes are decoded, but for those that would decode again; a web host is then
      // written in lower case, another scheme's as it stands.
      {"http://ex%41mple.com/", "http://example.com/"},
      {"t://ex%41mple/", "t://exAmple/"},
      {"t:/%2544", "t://%2544/"},
      {"http://%e4/", "http://%E4/"},
      // A hostless file URL's path never becomes a host when written after "//".
      {"file:a/b", "file:///a/b"},
      {"file:/a", "file:///a"},
      {"file:..", "file:///"},
  };
  for (const auto& [input, text] : cases) {
    auto url = parse_url(input);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(to_string(*url), text) << input;
    auto reparsed = parse_url(to_string(*url));
    ASSERT_TRUE(reparsed) << input;
    EXPECT_EQ(*reparsed, *url) << input;
  }
}

TEST(UrlText, OriginHasNoTrailingSlash) {
  EXPECT_EQ(origin(parse_url("kavlo-editor://localhost/x?y").value()), "kavlo-editor://localhost");
  EXPECT_EQ(origin(parse_url("http://u:p@127.0.0.1:5173/a#b").value()), "http://127.0.0.1:5173");
  EXPECT_EQ(origin(parse_url("https://cloud.example:443/").value()), "https://cloud.example");
}

TEST(UrlText, ReplacesPathAndQueryKeepingTheAuthority) {
  Url base = parse_url("http://127.0.0.1:5173/").value();
  EXPECT_EQ(to_string(with_path_and_query(base, "/api/x", "a=1&b")),
            "http://127.0.0.1:5173/api/x?a=1&b");
  EXPECT_EQ(to_string(with_path_and_query(base, "", std::nullopt)), "http://127.0.0.1:5173/");
  EXPECT_EQ(to_string(with_path_and_query(base, "/p", "")), "http://127.0.0.1:5173/p?");
  Url with_query = parse_url("http://127.0.0.1:5173/old?old#f").value();
  EXPECT_EQ(to_string(with_path_and_query(with_query, "/new", std::nullopt)),
            "http://127.0.0.1:5173/new#f");
}

TEST(Resolve, FollowsReferenceResolution) {
  Url base = parse_url("http://a/b/c/d;p?q#f").value();
  const std::pair<std::string, std::string> cases[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g/x", "http://g/x"},
      {"?y", "http://a/b/c/d;p?y"},
      {"?", "http://a/b/c/d;p?"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"", "http://a/b/c/d;p?q"},
      {"..", "http://a/b/"},
      {"../../../../g", "http://a/g"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"https://other:8443/z", "https://other:8443/z"},
  };
  for (const auto& [reference, expected] : cases) {
    auto resolved = resolve(base, reference);
    ASSERT_TRUE(resolved) << reference << ": " << resolved.error();
    EXPECT_EQ(to_string(*resolved), expected) << reference;
  }
  EXPECT_FALSE(resolve(base, "http://[::1/"));
  EXPECT_FALSE(resolve(base, std::string("g\0h", 3)));
}

TEST(Encoding, FormAndComponentEncoding) {
  EXPECT_EQ(form_encode({{"grant type", "a+b&c=d"}, {"x", "ä~*"}}),
            "grant+type=a%2Bb%26c%3Dd&x=%C3%A4%7E*");
  EXPECT_EQ(form_encode({}), "");
  EXPECT_EQ(percent_encode_component("a b/c?d#e~f-g.h_i*ä"), "a%20b%2Fc%3Fd%23e~f-g.h_i%2A%C3%A4");
  EXPECT_EQ(percent_encode_component(std::string("\0\xff", 2)), "%00%FF");
}

}  // namespace
}  // namespace support
