#pragma once

// What a handler works with: the worker thread's own database connection and the service's
// settings.

#include <cstdint>

#include "cloud_dev/store.hpp"
#include "cloud_dev/tokens.hpp"

namespace cloud_dev {

struct Settings {
  std::int64_t token_lifetime = tokens::kDefaultAccessLifetime;  // seconds
};

struct Context {
  store::Connection& db;
  const Settings& settings;
};

}  // namespace cloud_dev
