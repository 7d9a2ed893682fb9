#pragma once

// What the fuzz targets share: a private folder for readers that take paths, and a way to cut
// one input into several files.

#include <cstddef>
#include <cstdint>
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

// A target that reads several forms lets the input's first byte pick the reader of the rest.
using Reader = void (*)(std::string_view);
template <std::size_t N>
void pick_reader(const std::uint8_t* data, std::size_t size, const Reader (&readers)[N]) {
  if (size == 0) return;
  readers[data[0] % N](std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
}

// Stops the run with `what` on stderr, so libFuzzer keeps the input that broke a rule.
[[noreturn]] void violated(const std::string& what);

}  // namespace fuzz
