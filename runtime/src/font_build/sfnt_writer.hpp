#pragma once

// The sfnt container that OpenType and TrueType files share: a table directory sorted by tag,
// each table padded to four bytes and checksummed, and head.checkSumAdjustment set so the whole
// file sums to the agreed constant.

#include <cstdint>
#include <string>
#include <vector>

namespace kavlo_local::sfnt_writer {

constexpr uint32_t kTrueTypeFlavor = 0x00010000;
constexpr uint32_t kCffFlavor = 0x4F54544F;  // "OTTO"

struct Table {
  std::string tag;  // four characters
  std::string data;
  uint32_t checksum = 0;  // set by assemble; head's counts its checkSumAdjustment as zero
};

// The sum of the data's big-endian 32-bit words, zero padded.
uint32_t checksum(const std::string& data);

// Sorts `tables` by tag, stores the file's checkSumAdjustment into their head table and returns
// the whole file.
std::string assemble(uint32_t flavor, std::vector<Table>& tables);

}  // namespace kavlo_local::sfnt_writer
