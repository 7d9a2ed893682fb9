/*
 * Keeps the on-disk folder that input files are written into, and ends the process when a rule is
 * broken. Folders from fresh_folder() lie inside scratch(), and a failed setup or write here ends
 * in violated(), just as a broken rule does.
 */
#include "scratch.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/temp_dir.hpp"

namespace fuzz {

namespace fs = std::filesystem;

const fs::path& scratch() {
  static const support::TempDir kFolder = [] {
    auto made = support::TempDir::create("kavlo-fuzz-");
    if (!made) violated("cannot make a scratch folder: " + made.error());
    return std::move(*made);
  }();
  return kFolder.path();
}

fs::path fresh_folder(const std::string& name) {
  fs::path folder = scratch() / name;
  std::error_code error;
  fs::remove_all(folder, error);
  fs::create_directories(folder, error);
  if (error) violated("cannot make " + folder.string() + ": " + error.message());
  return folder;
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // close() has flushed by now, so a failed open, write or flush all show in the stream's state.
  if (error || !out) violated("cannot write " + path.string());
}

std::vector<std::string_view> sections(std::string_view input) {
  std::vector<std::string_view> parts;
  // The text after the last separator counts even when empty: "a\n----\n" gives "a" and "", and an
  // empty input gives one empty part.
  for (;;) {
    std::size_t end = input.find(kSeparator);
    parts.push_back(input.substr(0, end));
    if (end == std::string_view::npos) return parts;
    input.remove_prefix(end + kSeparator.size());
  }
}

void violated(const std::string& what) {
  std::fprintf(stderr, "fuzz: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzz
