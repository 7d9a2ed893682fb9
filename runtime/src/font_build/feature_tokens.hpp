#pragma once

// features.fea as tokens: words (names, numbers, keywords, classes), each punctuation mark on
// its own, comments dropped, each with the line it starts on.

#include <string>
#include <string_view>
#include <vector>

namespace kavlo_local::feature_tokens {

struct Token {
  std::string text;
  int line = 1;
};

// Whether `c` is a token of its own.
bool punctuation(char c);

std::vector<Token> split(std::string_view text);

}  // namespace kavlo_local::feature_tokens
