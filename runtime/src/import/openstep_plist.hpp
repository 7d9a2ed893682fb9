#pragma once

// OpenStep-style ASCII property lists, the text form of Glyphs sources, read into JSON values:
//
//   dictionary  { key = value; key = value; }   → object (the last ';' may be left out)
//   array       ( value, value )                → array (a trailing ',' is accepted)
//   string      bare token or "quoted"          → string
//   data        <0fa1 7c>                       → string of its hexadecimal digits
//
// Bare tokens are letters, digits and . _ / $ - + : — numbers are bare tokens too and stay
// strings, so readers convert them where they know what a value means. Quoted strings take the
// escapes \" \\ \n \t \r \a \b \f \v, \UXXXX (UTF-16 units; surrogate pairs are joined) and
// \ooo (octal, up to three digits); other bytes, UTF-8 included, pass through unchanged.
// Nesting is limited so that hostile input cannot exhaust the stack.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kavlo_local::openstep_plist {

// The deepest nesting of dictionaries and arrays accepted; real sources stay far below it.
constexpr int kMaxDepth = 64;

// Parses one value filling the whole text. Errors read "<name>: line L, column C: <problem>".
support::Result<nlohmann::json> parse(std::string_view text, const std::string& name);

}  // namespace kavlo_local::openstep_plist
