/*
 * Serializes tables into one sfnt file and computes its checksums. assemble writes the directory
 * from offsets worked out in advance, appends the padded data in the same order, and only then can
 * sum the whole file and patch head. The caller's tables are left sorted, with their checksums and
 * the final head filled in.
 */
#include "font_build/sfnt_writer.hpp"

#include <algorithm>

#include "font_build/font_bytes.hpp"

namespace kavlo_local::sfnt_writer {

namespace {

constexpr uint32_t kChecksumMagic = 0xB1B0AFBA;
constexpr size_t kAdjustmentOffset = 8;  // of checkSumAdjustment inside head
constexpr size_t kHeaderSize = 12;
constexpr size_t kEntrySize = 16;

}  // namespace

uint32_t checksum(const std::string& data) {
  uint32_t sum = 0;
  size_t whole = data.size() / 4 * 4;
  for (size_t i = 0; i < whole; i += 4) sum += font_bytes::read_u32(data, i);
  if (whole < data.size()) {
    std::string tail = data.substr(whole);
    tail.resize(4, '\0');
    sum += font_bytes::read_u32(tail, 0);
  }
  return sum;
}

std::string assemble(uint32_t flavor, std::vector<Table>& tables) {
  std::sort(tables.begin(), tables.end(),
            [](const Table& a, const Table& b) { return a.tag < b.tag; });
  // Found after the sort, which could otherwise leave the pointer on another table. The old
  // adjustment is zeroed because head's checksum and the file's sum both count it as zero.
  Table* head = nullptr;
  for (auto& table : tables) {
    if (table.tag == "head") {
      head = &table;
      font_bytes::put_u32(table.data, kAdjustmentOffset, 0);
    }
  }

  uint16_t count = static_cast<uint16_t>(tables.size());
  std::string out;
  font_bytes::u32(out, flavor);
  font_bytes::u16(out, count);
  font_bytes::search_fields(out, count, kEntrySize);

  size_t offset = kHeaderSize + kEntrySize * tables.size();
  size_t head_offset = 0;
  for (auto& table : tables) {
    table.checksum = checksum(table.data);
    font_bytes::tag(out, table.tag);
    font_bytes::u32(out, table.checksum);
    font_bytes::u32(out, static_cast<uint32_t>(offset));
    font_bytes::u32(out, static_cast<uint32_t>(table.data.size()));
    if (&table == head) head_offset = offset;
    offset += (table.data.size() + 3) / 4 * 4;
  }
  for (const auto& table : tables) {
    out += table.data;
    font_bytes::pad4(out);
  }
  if (head) {
    // Unsigned subtraction wraps as the sums do, so adding this word brings the file's total to
    // the magic number.
    uint32_t adjustment = kChecksumMagic - checksum(out);
    font_bytes::put_u32(head->data, kAdjustmentOffset, adjustment);
    font_bytes::put_u32(out, head_offset + kAdjustmentOffset, adjustment);
  }
  return out;
}

}  // namespace kavlo_local::sfnt_writer
