#pragma once

// What the fuzz targets share: a private folder for readers that take paths, and a way to cut
// one input into several files.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// This process's own empty folder, made on first use and removed when the process ends.
const std::filesystem::path& scratch();

// A fresh empty folder `name` inside scratch(): whatever a previous input left there is gone.
std::filesystem::path fresh_folder(const std::string& name);

// Writes `bytes` to `path`, creating its parent folders; aborts when it cannot, since a fuzz
// run that silently skips its input tests nothing.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The parts of `input` between lines that hold kSeparator alone, so that one input carries
// several files and the seeds stay readable.
inline constexpr std::string_view kSeparator = "\n----\n";
std::vector<std::string_view> sections(std::string_view input);

// Stops the run with `what` on stderr, so libFuzzer keeps the input that broke a rule.
[[noreturn]] void violated(const std::string& what);

}  // namespace fuzz
