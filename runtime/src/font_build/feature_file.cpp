#include "font_build/feature_file.hpp"

#include <cctype>
#include <string>

namespace feature_file {

namespace {

constexpr size_t kQuotedLength = 60;

bool starts_with_word(std::string_view text, std::string_view word) {
  return text.substr(0, word.size()) == word &&
         (text.size() == word.size() ||
          !std::isalnum(static_cast<unsigned char>(text[word.size()])));
}

// Statements the compiler takes without output: the scripts a font declares, and glyph classes.
bool taken(std::string_view statement) {
  return starts_with_word(statement, "languagesystem") ||
         (statement.front() == '@' && statement.find('=') != std::string_view::npos);
}

}  // namespace

support::Status check(std::string_view features) {
  std::string statement;
  int line = 1, statement_line = 1;
  for (size_t i = 0; i < features.size(); ++i) {
    char c = features[i];
    if (c == '#') {
      while (i + 1 < features.size() && features[i + 1] != '\n') ++i;
      continue;
    }
    if (c == ';' || c == '{' || c == '}') {
      if (!statement.empty() && statement.back() == ' ') statement.pop_back();
      if (!statement.empty() && !taken(statement)) {
        if (statement.size() > kQuotedLength) statement = statement.substr(0, kQuotedLength) + "…";
        return support::fail("features.fea line " + std::to_string(statement_line) + ": \"" +
                             statement +
                             "\" cannot be compiled yet; kavlo-local compiles languagesystem "
                             "statements and glyph classes, and kerning from kerning.plist.");
      }
      statement.clear();
      continue;
    }
    if (c == '\n') ++line;
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!statement.empty() && statement.back() != ' ') statement += ' ';
      continue;
    }
    if (statement.empty()) statement_line = line;
    statement += c;
  }
  if (!statement.empty() && !taken(statement)) {
    return support::fail("features.fea line " + std::to_string(statement_line) +
                         ": the statement does not end with \";\".");
  }
  return {};
}

}  // namespace feature_file
