#pragma once

// The first start of a new store: the development user "designer" with a random password, a
// second user "colleague", and sample projects with real outlines and an image, so that the
// project list is not empty. It happens once per store, in one transaction.

#include <optional>
#include <string>

#include "cloud_dev/store.hpp"
#include "support/result.hpp"

namespace cloud_dev::seed {

inline constexpr const char* kDesigner = "designer";
inline constexpr const char* kColleague = "colleague";

struct Outcome {
  bool seeded = false;  // false when the store had been filled before
  // The password given to "designer", when this start created that user (one added before
  // with --add-user keeps its own).
  std::optional<std::string> designer_password;
};

support::Result<Outcome> fill_new_store(store::Connection& db);

// A password that is easy to type: four groups of four letters and digits (about 80 bits).
std::string readable_password();

}  // namespace cloud_dev::seed
