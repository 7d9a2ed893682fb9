/*
 * Cuts feature source into tokens in one left-to-right pass, counting newlines on the way so that
 * each token carries its own line.
 */
#include "font_build/feature_tokens.hpp"

#include <cctype>

namespace kavlo_local::feature_tokens {

bool punctuation(char c) {
  return c == '{' || c == '}' || c == '[' || c == ']' || c == ';' || c == '=' || c == '\'' ||
         c == '<' || c == '>' || c == ',' || c == '(' || c == ')' || c == '"';
}

std::vector<Token> split(std::string_view text) {
  std::vector<Token> out;
  int line = 1;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\n') ++line;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (punctuation(c)) {
      out.push_back({std::string(1, c), line});
      ++i;
    } else {
      // A word runs to the next space, punctuation mark or `#`, so `f_i;` gives `f_i` and then
      // `;`. It stops before a newline, leaving that for the outer loop to count.
      size_t end = i;
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
             !punctuation(text[end]) && text[end] != '#') {
        ++end;
      }
      out.push_back({std::string(text.substr(i, end - i)), line});
      i = end;
    }
  }
  return out;
}

}  // namespace kavlo_local::feature_tokens
