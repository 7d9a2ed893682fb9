/*
 * Reads the command line into an Options value in one pass, with the cross-checks left to the end.
 * Each argument must be a known name followed by its value, except help, which ends the pass at
 * once. Values are converted where they are met, so the first wrong one in order decides the
 * error. Whether --data was given, and whether certificate and key come as a pair, can be judged
 * only after the last argument.
 */
#include "cloud_dev/options.hpp"

#include <charconv>

namespace cloud_dev::options {

namespace {

constexpr std::int64_t kMaxTokenLifetime = 365LL * 24 * 3600;

// The whole text has to be one number within the range: "80x" stops before the end, an empty text
// or an overflow sets error, and from_chars takes no leading space or "+".
std::optional<std::int64_t> number(const std::string& text, std::int64_t low, std::int64_t high) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// HOST:PORT, with an IPv6 host in brackets.
support::Result<server::Listen> parse_listen(const std::string& text) {
  // The last colon, because an IPv6 host has its own: "[::1]:8080" gives the host "[::1]",
  // brackets kept, and the port 8080.
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    return support::fail("--listen takes HOST:PORT, for example 127.0.0.1:0");
  }
  auto port = number(text.substr(colon + 1), 0, 65535);
  if (!port) return support::fail("--listen: the port is a number from 0 to 65535");
  return server::Listen{text.substr(0, colon), static_cast<int>(*port)};
}

}  // namespace

std::string usage() {
  return "usage: kavlo-cloud-dev --data DIR [--listen HOST:PORT] [--cert PEM --key PEM]\n"
         "                       [--token-lifetime SECONDS] [--site-file PATH]\n"
         "       kavlo-cloud-dev --data DIR --add-user NAME   (the password on standard input)\n"
         "\n"
         "The development cloud service of kavlo. It keeps its database in DIR, listens on\n"
         "127.0.0.1:43211 unless told otherwise (port 0: any free port), serves https with the\n"
         "given certificate and key, and prints its address as the first line of output.\n";
}

support::Result<Options> parse(const std::vector<std::string>& arguments) {
  Options options;
  std::optional<std::filesystem::path> certificate, key;
  bool data_given = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--help" || name == "-h") {
      options.mode = Mode::kHelp;
      return options;
    }
    bool takes_value = name == "--data" || name == "--listen" || name == "--cert" ||
                       name == "--key" || name == "--token-lifetime" || name == "--site-file" ||
                       name == "--add-user";
    if (!takes_value) return support::fail("unknown argument: " + name);
    if (i + 1 >= arguments.size()) return support::fail(name + " needs a value");
    const std::string& value = arguments[++i];
    if (name == "--data") {
      options.data = value;
      // A repeated option replaces the earlier value, so an empty last --data counts as not given.
      data_given = !value.empty();
    } else if (name == "--listen") {
      auto listen = parse_listen(value);
      if (!listen) return listen.failure();
      options.listen = *listen;
    } else if (name == "--cert") {
      certificate = value;
    } else if (name == "--key") {
      key = value;
    } else if (name == "--token-lifetime") {
      auto seconds = number(value, 1, kMaxTokenLifetime);
      if (!seconds)
        return support::fail("--token-lifetime is a number of seconds from 1 to 31536000");
      options.token_lifetime = *seconds;
    } else if (name == "--site-file") {
      options.site_file = value;
    } else {
      // What is left is --add-user. An option added to takes_value without a branch of its own
      // would land here and have its value taken as a user name.
      options.mode = Mode::kAddUser;
      options.user = value;
    }
  }
  if (!data_given) return support::fail("--data DIR is required");
  if (certificate.has_value() != key.has_value()) {
    return support::fail("--cert and --key go together");
  }
  if (certificate) options.tls = server::Tls{*certificate, *key};
  return options;
}

}  // namespace cloud_dev::options
