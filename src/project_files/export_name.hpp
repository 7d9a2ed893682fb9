#pragma once

#include <string>
#include <string_view>

namespace kavlo::project_files {

// Alphabetic (the Unicode property) or numeric (general category N), as of Unicode 15.
bool is_alphanumeric(char32_t code);

// The page's suggested name made safe as a file name: only alphanumeric characters and
// " -_[]," kept, in order, cut after the first 100 of them, trimmed of spaces at both ends,
// and "Font" when nothing is left.
std::string clean_export_name(std::string_view suggested);

}  // namespace kavlo::project_files
