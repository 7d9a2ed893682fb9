#include "support/url.hpp"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <memory>

#include "support/ascii.hpp"

namespace support {
namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// The error codes with which curl says that a URL simply lacks a part.
bool is_missing_part(CURLUcode code) {
  switch (code) {
    case CURLUE_NO_SCHEME:
    case CURLUE_NO_USER:
    case CURLUE_NO_PASSWORD:
    case CURLUE_NO_OPTIONS:
    case CURLUE_NO_HOST:
    case CURLUE_NO_PORT:
    case CURLUE_NO_QUERY:
    case CURLUE_NO_FRAGMENT:
    case CURLUE_NO_ZONEID:
      return true;
    default:
      return false;
  }
}

// Keeps three outcomes apart: an error, an empty optional for a part the URL lacks, and the text.
// curl allocates that text, so it is copied and then released with curl_free.
Result<std::optional<std::string>> get_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  CURLUcode code = curl_url_get(handle, part, &text, flags);
  if (is_missing_part(code)) return std::optional<std::string>();
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  std::string value(text);
  curl_free(text);
  return std::optional<std::string>(std::move(value));
}

// Takes an unsigned char because a negative value would index outside the table. The high half
// comes first: 0x2F gives "%2F".
void append_percent_encoded(std::string& out, unsigned char c) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

// curl hands a host out with its escapes decoded. A '%' or a byte that is not printable ASCII
// is escaped again, so that the URL written out names the same host when it is read again.
std::string escaped_host(std::string_view host) {
  std::string out;
  for (unsigned char c : host) {
    if (c == '%' || c <= ' ' || c >= 0x7f) {
      append_percent_encoded(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool is_special_scheme(std::string_view scheme) {
  for (std::string_view special : {"http", "https", "ws", "wss", "ftp", "file"}) {
    if (scheme == special) return true;
  }
  return false;
}

Result<Url> read_parts(CURLU* handle) {
  Url url;
  struct Text {
    CURLUPart part;
    std::string* field;
  };
  for (auto [part, field] :
       {Text{CURLUPART_SCHEME, &url.scheme}, Text{CURLUPART_USER, &url.user},
        Text{CURLUPART_PASSWORD, &url.password}, Text{CURLUPART_HOST, &url.host},
        Text{CURLUPART_PATH, &url.path}, Text{CURLUPART_FRAGMENT, &url.fragment}}) {
    auto value = get_part(handle, part);
    if (!value) return value.failure();
    *field = value->value_or("");
  }
  // The URL standard reads the host of an http(s), ws(s), ftp or file URL without regard to
  // case and writes it in lower case; other schemes' hosts are opaque and kept as written.
  if (is_special_scheme(url.scheme)) {
    url.host = ascii_lower(url.host);
  }
  url.host = escaped_host(url.host);
  // curl keeps the path of a hostless "file:a/b" without its leading slash (and "file:.." with
  // none at all), which written out after "//" would become the host; the URL standard reads
  // them as "file:///a/b" and "file:///".
  if (url.path.empty() || url.path.front() != '/') url.path.insert(url.path.begin(), '/');
  auto zone = get_part(handle, CURLUPART_ZONEID);
  if (!zone) return zone.failure();
  if (*zone && !url.host.empty() && url.host.back() == ']') {
    url.host.insert(url.host.size() - 1, "%25" + **zone);
  }
  auto port = get_part(handle, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  if (!port) return port.failure();
  if (*port) {
    int number = 0;
    const std::string& digits = **port;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) {
      return fail(curl_url_strerror(CURLUE_BAD_PORT_NUMBER));
    }
    url.port = number;
  }
  auto query = get_part(handle, CURLUPART_QUERY);
  if (!query) return query.failure();
  url.query = std::move(*query);
  return url;
}

// curl reads a C string, so an embedded NUL would silently cut the text short.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Result<CurlUrl> curl_url_from(std::string_view text) {
  if (has_nul(text)) return fail(curl_url_strerror(CURLUE_MALFORMED_INPUT));
  CurlUrl handle(curl_url());
  if (!handle) return fail(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  // A string_view need not end in NUL, which curl's C interface requires, hence the copy. The flag
  // on the call below admits schemes curl itself cannot transfer.
  std::string owned(text);
  CURLUcode code =
      curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  return handle;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The form encoding keeps "*-._" (not "~") and writes spaces as "+".
std::string form_encode_component(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == ' ') {
      out.push_back('+');
    } else if ((is_unreserved(c) && c != '~') || c == '*') {
      out.push_back(static_cast<char>(c));
    } else {
      append_percent_encoded(out, c);
    }
  }
  return out;
}

// curl settles some hosts only where they are written plainly: "%32" decodes to "2", which
// written out reads as the address "0.0.0.2". Reading the written URL again settles them, and
// a URL whose written form curl refuses (a file URL naming a drive, "file:./d:/") is refused.
Result<Url> read_settled(CURLU* handle) {
  auto url = read_parts(handle);
  if (!url) return url;
  auto settled = curl_url_from(to_string(*url));
  if (!settled) return settled.failure();
  return read_parts(settled->get());
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
  auto handle = curl_url_from(text);
  if (!handle) return handle.failure();
  return read_settled(handle->get());
}

// The parts are already percent-encoded, so they are joined without escaping. User "a" without a
// password gives "a@", and a password without a user gives ":p@".
std::string to_string(const Url& url) {
  std::string text = url.scheme + "://";
  if (!url.user.empty() || !url.password.empty()) {
    text += url.user;
    if (!url.password.empty()) text.append(":").append(url.password);
    text += '@';
  }
  text += url.host;
  if (url.port) text.append(":").append(std::to_string(*url.port));
  text += url.path;
  if (url.query) text.append("?").append(*url.query);
  if (!url.fragment.empty()) text.append("#").append(url.fragment);
  return text;
}

Result<Url> resolve(const Url& base, std::string_view reference) {
  // curl mishandles the two references that keep the base's path and query: the empty one
  // and a lone fragment both lose the last path segment and the query.
  if (reference.empty() || reference.front() == '#') {
    Url without_fragment = base;
    without_fragment.fragment.clear();
    return parse_url(to_string(without_fragment) + std::string(reference));
  }
  if (has_nul(reference)) return fail(curl_url_strerror(CURLUE_MALFORMED_INPUT));
  auto handle = curl_url_from(to_string(base));
  if (!handle) return handle.failure();
  std::string owned(reference);
  CURLUcode code =
      curl_url_set(handle->get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  return read_settled(handle->get());
}

std::string origin(const Url& url) {
  std::string text = url.scheme + "://" + url.host;
  if (url.port) text.append(":").append(std::to_string(*url.port));
  return text;
}

// Everything else, the fragment included, is kept from the base, and a query of nullopt drops the
// base's query. Both arguments are stored as given, so they must already be percent-encoded.
Url with_path_and_query(const Url& base, std::string path, std::optional<std::string> query) {
  Url target = base;
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  target.path = std::move(path);
  target.query = std::move(query);
  return target;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    // Each pair adds at least its "=", so the body is empty only before the first pair. The pairs
    // ("a b", "1") and ("", "") give "a+b=1&=".
    if (!body.empty()) body += "&";
    body += form_encode_component(name) + "=" + form_encode_component(value);
  }
  return body;
}

// Unlike the form encoding, a space becomes "%20" and "*" becomes "%2A". Work goes byte by byte,
// so a two-byte character such as C3 A9 becomes "%C3%A9".
std::string percent_encode_component(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      append_percent_encoded(out, c);
    }
  }
  return out;
}

}  // namespace support
