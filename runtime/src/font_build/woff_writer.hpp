#pragma once

// The web font wrappers around an sfnt's tables: WOFF (each table zlib-compressed on its own)
// and WOFF2 (all tables in one Brotli stream, none transformed).

#include <cstdint>
#include <string>
#include <vector>

#include "font_build/sfnt_writer.hpp"
#include "support/result.hpp"

namespace kavlo_local::woff_writer {

// `tables` are those sfnt_writer::assemble sorted and finished; `sfnt_size` is the size of the
// file it returned.
support::Result<std::string> woff(uint32_t flavor, const std::vector<sfnt_writer::Table>& tables,
                                  size_t sfnt_size);
support::Result<std::string> woff2(uint32_t flavor, const std::vector<sfnt_writer::Table>& tables,
                                   size_t sfnt_size);

}  // namespace kavlo_local::woff_writer
