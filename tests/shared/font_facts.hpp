#pragma once

// fontTools as the peer that reads what the runtime writes: the fixture scripts under
// tests/fixtures/fonts, run with Debian's python3-fonttools.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace kavlo_local {

inline const std::filesystem::path kFontFixtures = KAVLO_FONT_FIXTURES;
inline constexpr const char* kPython = "/usr/bin/python3";

// What fontTools reads from a compiled font (`kind` "font") or a UFO ("ufo"); null, with a
// test failure, when it cannot read it.
inline nlohmann::json font_facts(const std::string& kind, const std::filesystem::path& path) {
  auto ran = support::run_captured(
      {kPython, (kFontFixtures / "font_facts.py").string(), kind, path.string()});
  EXPECT_TRUE(ran && ran->status == 0) << (ran ? ran->err : ran.error());
  if (!ran || ran->status != 0) return nullptr;
  return nlohmann::json::parse(ran->out);
}

// What fontTools reads from a compiled font's bytes.
inline nlohmann::json facts_of(const std::string& bytes) {
  auto dir = support::TempDir::create("kavlo-font-facts-");
  EXPECT_TRUE(dir) << dir.error();
  if (!dir) return nullptr;
  auto path = dir->path() / "font";
  std::ofstream(path, std::ios::binary) << bytes;
  return font_facts("font", path);
}

inline void expect_sanitized(const std::string& bytes) {
  auto dir = support::TempDir::create("kavlo-font-build-");
  ASSERT_TRUE(dir) << dir.error();
  auto path = dir->path() / "font";
  std::ofstream(path, std::ios::binary) << bytes;
  auto checked = support::run_captured({"/usr/bin/ots-sanitize", path.string()});
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(checked->status, 0) << checked->out << checked->err;
}

// ring.ttf, ring.otf and ring-cff2.otf in `folder`: one square ring per outline format.
inline void make_ring_fonts(const std::filesystem::path& folder) {
  auto ran =
      support::run_captured({kPython, (kFontFixtures / "ring_fonts.py").string(), folder.string()});
  ASSERT_TRUE(ran && ran->status == 0) << (ran ? ran->err : ran.error());
}

}  // namespace kavlo_local
