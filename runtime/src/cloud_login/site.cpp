/*
 * Reads the configured cloud address, accepts or refuses it, and builds request addresses from it.
 * read hands the file's text to parse, which stores the origin as the key, and address puts that
 * key in front of a path.
 */
#include "cloud_login/site.hpp"

#include "support/files.hpp"
#include "support/utf8.hpp"

namespace kavlo_local::site {

bool is_loopback(const support::Url& url) {
  return url.host == "localhost" || url.host == "127.0.0.1" || url.host == "[::1]";
}

support::Result<Site> parse(std::string_view text) {
  auto url = support::parse_url(support::trim_white_space(text));
  if (!url) return url.failure();
  if (url->scheme != "https" && !(url->scheme == "http" && is_loopback(*url))) {
    return support::fail(kInvalidSite);
  }
  Site site{*url, support::origin(*url)};
  return site;
}

support::Result<Site> read(const std::filesystem::path& runtime_folder) {
  const std::filesystem::path file = runtime_folder / kSiteFile;
  auto text = support::read_file(file);
  if (!text) return support::fail(text.error_kind(), file.string() + ": " + text.error());
  if (!support::valid_utf8(*text)) return support::fail(file.string() + ": " + support::kNotUtf8);
  return parse(*text);
}

std::string address(const Site& site, std::string_view path, std::string_view query) {
  std::string text = site.key;
  text.append(path);
  // The query is appended as given, so it must already be encoded: "/a" with "b=1" ends in
  // "/a?b=1".
  if (!query.empty()) text.append("?").append(query);
  return text;
}

}  // namespace kavlo_local::site
