// kavlo-cloud-dev: the development cloud service. See options.hpp for the command line and
// docs/cloud-dev-service.md for what it serves.

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cloud_dev/accounts.hpp"
#include "cloud_dev/options.hpp"
#include "cloud_dev/secrets.hpp"
#include "cloud_dev/seed.hpp"
#include "cloud_dev/server.hpp"
#include "cloud_dev/store.hpp"
#include "support/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cloud_dev;

constexpr const char* kDatabaseName = "cloud-dev.sqlite3";
constexpr const char* kPrefix = "kavlo-cloud-dev: ";

// Says why the program ends, and gives its exit status.
int exit_failing(const std::string& text) {
  std::cerr << kPrefix << text << "\n";
  return 1;
}

support::Result<store::Connection> open_store(const fs::path& data) {
  std::error_code error;
  // True only when a folder was made, so a new one is closed to other users while an existing one
  // keeps its permissions. A failure of either call leaves its reason in error, which is tested
  // once below.
  if (fs::create_directories(data, error)) {
    fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace, error);
  }
  if (error) return support::fail(data.string() + ": " + error.message());
  auto db = store::Connection::open(data / kDatabaseName);
  if (!db) return db;
  if (auto migrated = store::migrate(*db); !migrated) return migrated.failure();
  return db;
}

// One line from standard input, without echo when it is a terminal.
std::optional<std::string> read_password(const std::string& user) {
  bool terminal = ::isatty(STDIN_FILENO);
  termios saved{};
  // Piped input gets no prompt and no terminal calls. The prompt goes to standard error, as do the
  // other messages here, which leaves standard output to the address line and the help text.
  if (terminal) {
    std::cerr << "Password for " << user << ": " << std::flush;
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Only the echo is switched off, so line editing still works; saved keeps the earlier
    // settings, which are put back once the line is read.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string password;
  bool got = static_cast<bool>(std::getline(std::cin, password));
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // The Enter that ended the line was not echoed, so the cursor is still on the prompt's line.
    std::cerr << "\n";
  }
  // A last line without a newline still counts; nothing is returned only when the input ended
  // before any character. An empty line gives an empty password, which add_user() refuses.
  if (!got && password.empty()) return std::nullopt;
  // For input with CRLF line ends: "secret" followed by CR and LF arrives with the CR still
  // attached and becomes "secret".
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

int add_user(const options::Options& options) {
  // Checked before the store is opened and the password asked for, so a refused name creates no
  // folder and shows no prompt.
  if (auto named = accounts::check_name(options.user); !named) return exit_failing(named.error());
  auto db = open_store(options.data);
  if (!db) return exit_failing(db.error());
  auto password = read_password(options.user);
  if (!password || password->empty()) return exit_failing("No password on standard input.");
  // Hashed before the write begins, so the transaction holds only the database work.
  auto hash = secrets::hash_password(*password);
  if (!hash) return exit_failing(hash.error());
  auto stored = db->write(
      [&](store::Connection& db) { return accounts::set_password(db, options.user, *hash); });
  if (!stored) return exit_failing(stored.error());
  std::cerr << kPrefix << "stored the password of \"" << options.user << "\".\n";
  return 0;
}

int serve(const options::Options& options, const std::string& program) {
  auto db = open_store(options.data);
  if (!db) return exit_failing(db.error());
  auto seeded = seed::fill_new_store(*db);
  if (!seeded) return exit_failing(seeded.error());
  if (seeded->designer_password) {
    std::cerr << kPrefix << "created the development user \"" << seed::kDesigner
              << "\" with the password " << *seeded->designer_password
              << " (shown only this once; to set another: " << program << " --data "
              << options.data.string() << " --add-user " << seed::kDesigner << ").\n";
  }

  server::Options serving;
  serving.database = options.data / kDatabaseName;
  serving.listen = options.listen;
  serving.tls = options.tls;
  serving.settings.token_lifetime = options.token_lifetime;
  auto service = server::Server::start(serving);
  if (!service) return exit_failing(service.error());

  // The site file is in place before the address line says that the service is ready.
  if (options.site_file) {
    // A bare name such as "site.txt" has an empty parent path; made absolute first, it gives a
    // real folder to create and to write in.
    fs::path site = fs::absolute(*options.site_file);
    std::error_code error;
    fs::create_directories(site.parent_path(), error);
    auto written = support::replace_file(site.parent_path(), site, (*service)->address() + "\n");
    if (!written) return exit_failing(site.string() + ": " + written.error());
  }
  // endl flushes, so a program reading this through a pipe gets the address before run() is
  // entered.
  std::cout << kPrefix << (*service)->address() << std::endl;
  (*service)->run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that hangs up must not end the service.
  std::signal(SIGPIPE, SIG_IGN);
  auto parsed = options::parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) {
    std::cerr << kPrefix << parsed.error() << "\n\n" << options::usage();
    // Status 2 marks a wrong command line, 1 a failure while carrying it out.
    return 2;
  }
  switch (parsed->mode) {
    case options::Mode::kHelp:
      std::cout << options::usage();
      return 0;
    case options::Mode::kAddUser:
      return add_user(*parsed);
    case options::Mode::kServe:
      break;
  }
  return serve(*parsed, argv[0]);
}
