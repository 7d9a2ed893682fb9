/*
 * Keeps the service's users in the `users` table and checks their passwords. Only hashes are
 * stored: set_password takes one ready-made, and sign_in compares a password with it through
 * secrets. The find functions and set_password run in the caller's transaction, while sign_in
 * opens its own.
 */
#include "cloud_dev/accounts.hpp"

#include <algorithm>
#include <cctype>

#include "cloud_dev/secrets.hpp"

namespace cloud_dev::accounts {

namespace {

constexpr std::size_t kMaxNameLength = 64;

}  // namespace

support::Status check_name(std::string_view name) {
  bool fits = !name.empty() && name.size() <= kMaxNameLength &&
              std::all_of(name.begin(), name.end(), [](unsigned char c) {
                // The parameter is an unsigned char because std::isalnum is undefined for negative
                // values, which a plain char above 127 can be.
                return std::isalnum(c) || c == '.' || c == '_' || c == '-';
              });
  if (fits) return {};
  return support::fail("A user name is 1 to 64 letters, digits, \".\", \"_\" or \"-\".");
}

// For a name that exists only the hash is replaced, so the user keeps the id and created_at. The
// row is read back to learn the id in both cases.
User set_password(store::Connection& db, std::string_view name, std::string_view password_hash) {
  db.prepare(
        "INSERT INTO users (name, password_hash, created_at) VALUES (?, ?, ?) "
        "ON CONFLICT (name) DO UPDATE SET password_hash = excluded.password_hash")
      .bind(name, password_hash, store::now_ms())
      .run();
  return *find(db, name);
}

std::optional<User> find(store::Connection& db, std::string_view name) {
  auto query = db.prepare("SELECT id, name FROM users WHERE name = ?");
  query.bind(name);
  if (!query.next()) return std::nullopt;
  return User{query.integer(0), query.text(1)};
}

std::optional<User> find_by_id(store::Connection& db, std::int64_t id) {
  auto query = db.prepare("SELECT id, name FROM users WHERE id = ?");
  query.bind(id);
  if (!query.next()) return std::nullopt;
  return User{query.integer(0), query.text(1)};
}

support::Result<std::optional<User>> sign_in(store::Connection& db, std::string_view name,
                                             std::string_view password) {
  struct Stored {
    User user;
    std::string hash;
  };
  // The row is copied into Stored so that the hash outlives the transaction and the slow check
  // does not hold it open.
  auto stored = db.read([name](store::Connection& db) -> std::optional<Stored> {
    auto query = db.prepare("SELECT id, name, password_hash FROM users WHERE name = ?");
    query.bind(name);
    if (!query.next()) return std::nullopt;
    return Stored{{query.integer(0), query.text(1)}, query.text(2)};
  });
  if (!stored) return stored.failure();
  // An unknown name spends the time of a password check too, so a quick answer does not tell it
  // from a wrong password.
  if (!*stored) {
    secrets::spend_password_check_time(password);
    return std::optional<User>();
  }
  if (!secrets::password_matches((*stored)->hash, password)) return std::optional<User>();
  return std::optional<User>((*stored)->user);
}

}  // namespace cloud_dev::accounts
