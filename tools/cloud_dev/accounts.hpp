#pragma once

// The service's users: names and password hashes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud_dev/store.hpp"
#include "support/result.hpp"

namespace cloud_dev::accounts {

struct User {
  std::int64_t id = 0;
  std::string name;
};

// A user name is 1 to 64 ASCII letters, digits, ".", "_" or "-". The error says so.
support::Status check_name(std::string_view name);

// Stores `password_hash` as the password of `name`, adding the user when there is none by that
// name. To be called inside a write transaction.
User set_password(store::Connection& db, std::string_view name, std::string_view password_hash);

// The user by that name, inside a transaction.
std::optional<User> find(store::Connection& db, std::string_view name);

// The user with that id, inside a transaction.
std::optional<User> find_by_id(store::Connection& db, std::int64_t id);

// The user whose name and password these are; nothing when either is wrong. Runs its own read
// transaction and checks the password after it (the check takes a while by design).
support::Result<std::optional<User>> sign_in(store::Connection& db, std::string_view name,
                                             std::string_view password);

}  // namespace cloud_dev::accounts
