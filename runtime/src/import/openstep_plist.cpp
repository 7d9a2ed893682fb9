/*
 * Turns property-list text into JSON values with a recursive-descent parser that makes one pass
 * over the text and keeps a single position. The parser reads one value, then insists that nothing
 * but white space follows it. The next character selects the reader for a form, and dictionaries
 * and arrays call back into value() for what they hold. Every scalar becomes a JSON string, even
 * one that looks like a number. The first problem ends the parse: each reader hands the error up
 * unchanged, worded with the line and column reached.
 */
#include "import/openstep_plist.hpp"

#include <cctype>
#include <optional>

#include "support/utf8.hpp"

namespace kavlo_local::openstep_plist {

namespace {

using nlohmann::json;

// The cast is needed because isalnum is undefined for negative values, which bytes above 0x7F have
// where char is signed.
bool is_bare(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '/' ||
         c == '$' || c == '-' || c == '+' || c == ':';
}

// Gives -1 for a character that is not a hexadecimal digit; callers test for that before using the
// result.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text is only viewed and the name only referenced, so both must outlive the parser. Each
// reader of a form starts with m_pos on its first character and, on success, leaves it just past
// the last one.
class Parser {
 public:
  Parser(std::string_view text, const std::string& name) : m_text(text), m_name(name) {}

  support::Result<json> document() {
    auto value = this->value(0);
    if (!value) return value;
    skip_space();
    if (m_pos < m_text.size()) return error("unexpected text after the end of the document");
    return value;
  }

 private:
  support::Error error(const std::string& problem) const {
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; i < m_pos && i < m_text.size(); ++i) {
      if (m_text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return support::fail(m_name + ": line " + std::to_string(line) + ", column " +
                         std::to_string(column) + ": " + problem);
  }

  support::Error unexpected() const {
    if (m_pos >= m_text.size()) return error("unexpected end of file");
    char c = m_text[m_pos];
    // Bytes that cannot be printed are given by number, which keeps control characters out of the
    // error text.
    if (std::isprint(static_cast<unsigned char>(c))) {
      return error(std::string("unexpected '") + c + "'");
    }
    return error("unexpected byte " + std::to_string(static_cast<unsigned char>(c)));
  }

  void skip_space() {
    while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
      ++m_pos;
    }
  }

  // Skips white space and reports the next character, if any.
  std::optional<char> peek() {
    skip_space();
    if (m_pos >= m_text.size()) return std::nullopt;
    return m_text[m_pos];
  }

  support::Result<json> value(int depth) {
    auto next = peek();
    if (!next) return unexpected();
    if (*next == '{' || *next == '(') {
      // depth is the number of containers already open, 0 at the top, so 64 nested containers pass
      // and a 65th is refused. Strings do not recurse and are accepted at any depth.
      if (depth >= kMaxDepth) {
        return error("nested deeper than " + std::to_string(kMaxDepth) + " levels");
      }
      return *next == '{' ? dictionary(depth + 1) : array(depth + 1);
    }
    if (*next == '"') return quoted();
    if (*next == '<') return data();
    if (is_bare(*next)) return bare();
    return unexpected();
  }

  support::Result<json> dictionary(int depth) {
    ++m_pos;  // '{'
    json object = json::object();
    for (;;) {
      auto next = peek();
      // An empty optional equals no character, so at the end of the text this comparison and the
      // later ones fail and lead to unexpected(), which reports the end of file.
      if (next == '}') break;
      if (!next || !(*next == '"' || is_bare(*next))) return unexpected();
      auto key = *next == '"' ? quoted() : bare();
      if (!key) return key;
      if (peek() != '=') return unexpected();
      ++m_pos;
      auto item = value(depth);
      if (!item) return item;
      // A repeated key keeps its last value. The key came from quoted() or bare(), both of which
      // yield strings, so get cannot meet another type.
      object[key->get<std::string>()] = std::move(*item);
      next = peek();
      // Only a closing brace excuses a missing ';': { a = 1 b = 2 } stops with an error at b.
      if (next == ';') {
        ++m_pos;
      } else if (next != '}') {
        return unexpected();
      }
    }
    ++m_pos;  // '}'
    return object;
  }

  support::Result<json> array(int depth) {
    ++m_pos;  // '('
    json items = json::array();
    for (;;) {
      // Testing for ')' on each round accepts both () and (a,). A comma with no value before it,
      // as in (,), is refused by value().
      if (peek() == ')') break;
      auto item = value(depth);
      if (!item) return item;
      items.push_back(std::move(*item));
      auto next = peek();
      if (next == ',') {
        ++m_pos;
      } else if (next != ')') {
        return unexpected();
      }
    }
    ++m_pos;  // ')'
    return items;
  }

  // Called only with a bare character at m_pos, so the token is never empty.
  support::Result<json> bare() {
    size_t start = m_pos;
    while (m_pos < m_text.size() && is_bare(m_text[m_pos])) ++m_pos;
    return json(std::string(m_text.substr(start, m_pos - start)));
  }

  support::Result<json> data() {
    ++m_pos;  // '<'
    std::string digits;
    for (;;) {
      // peek() skips white space, so digits may be grouped or broken over lines; they are joined
      // with their letter case kept.
      auto next = peek();
      if (next == '>') break;
      if (!next || hex_value(*next) < 0) return unexpected();
      digits += *next;
      ++m_pos;
    }
    ++m_pos;  // '>'
    return json(std::move(digits));
  }

  // Reads the \UXXXX escape after its 'U'; a pair of surrogates makes one character.
  std::optional<char32_t> utf16_unit() {
    // m_pos never passes the end, so the subtraction cannot wrap. On failure m_pos stays on the
    // first digit, and the error points there.
    if (m_text.size() - m_pos < 4) return std::nullopt;
    char32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = hex_value(m_text[m_pos + i]);
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<char32_t>(digit);
    }
    m_pos += 4;
    return unit;
  }

  support::Result<json> quoted() {
    ++m_pos;  // '"'
    std::string out;
    char32_t high_surrogate = 0;  // a leading surrogate waiting for its partner, or 0
    // Writes U+FFFD for a leading surrogate that found no partner. It has to run before anything
    // else is appended, or the replacement would land after the text that follows it.
    auto flush_surrogate = [&] {
      if (high_surrogate) support::append_utf8(out, U'\uFFFD');
      high_surrogate = 0;
    };
    while (m_pos < m_text.size()) {
      char c = m_text[m_pos++];
      if (c == '"') {
        flush_surrogate();
        return json(std::move(out));
      }
      if (c != '\\') {
        flush_surrogate();
        out += c;
        continue;
      }
      if (m_pos >= m_text.size()) break;
      char escape = m_text[m_pos++];
      if (escape == 'U' || escape == 'u') {
        auto unit = utf16_unit();
        if (!unit) return error("invalid \\U escape");
        if (*unit >= 0xDC00 && *unit <= 0xDFFF && high_surrogate) {
          // Each half carries ten bits: \UD83D\UDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          support::append_utf8(out, 0x10000 + ((high_surrogate - 0xD800) << 10) + (*unit - 0xDC00));
          high_surrogate = 0;
          continue;
        }
        flush_surrogate();
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
          high_surrogate = *unit;
        } else {
          support::append_utf8(out, *unit >= 0xDC00 && *unit <= 0xDFFF ? U'\uFFFD' : *unit);
        }
        continue;
      }
      flush_surrogate();
      // The digits name a code point, not a raw byte: \351 is 3*64 + 5*8 + 1 = 233, written as the
      // two UTF-8 bytes of U+00E9. At most two digits follow the first, so a fourth is ordinary
      // text.
      if (escape >= '0' && escape <= '7') {
        char32_t code = static_cast<char32_t>(escape - '0');
        for (int i = 0;
             i < 2 && m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '7'; ++i) {
          code = code * 8 + static_cast<char32_t>(m_text[m_pos++] - '0');
        }
        support::append_utf8(out, code);
        continue;
      }
      switch (escape) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'a':
          out += '\a';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'v':
          out += '\v';
          break;
        default:
          out += escape;
          break;  // \" \\ and any other character stand for themselves
      }
    }
    return error("unterminated string");
  }

  std::string_view m_text;
  const std::string& m_name;
  size_t m_pos = 0;
};

}  // namespace

support::Result<json> parse(std::string_view text, const std::string& name) {
  return Parser(text, name).document();
}

}  // namespace kavlo_local::openstep_plist
