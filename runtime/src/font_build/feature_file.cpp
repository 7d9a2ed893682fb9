/*
 * Compiles the text of a feature file into lookups and the lists that assign them to features,
 * scripts and languages. The text is split into tokens, and Parser walks them once from front to
 * back, adding to its result as it goes, so classes and lookups must be defined before they are
 * used. rule_kind looks ahead to classify a statement without consuming it, then rule reads it
 * into the chosen lookup. Anything unsupported throws a Refusal, which compile turns into a
 * failure; no partial result is returned.
 */
#include "font_build/feature_file.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <set>

#include "font_build/feature_tokens.hpp"

namespace kavlo_local::feature_file {

namespace {

// Counted in bytes, not characters, hence the care where refuse cuts.
constexpr size_t kQuotedLength = 60;
// Bounds what one rule may expand to; ligatures checks it while multiplying the class sizes.
constexpr size_t kMaxLigatures = 65535;
constexpr std::string_view kTaken =
    "kavlo-local compiles languagesystem statements, glyph classes, feature and lookup blocks "
    "with script, language and lookupflag statements, single and ligature substitutions, pair "
    "positioning with an advance; kerning comes from kerning.plist and mark attachment from "
    "anchors.";

using feature_tokens::punctuation;
using feature_tokens::Token;

// Why the file cannot be compiled; thrown inside the parser, caught by `compile`.
struct Refusal {
  std::string text;
};

// is_class records how the operand was written, not how many glyphs it has: "[A]" is a class of
// one, and rule stores its pairs as class pairs where a plain "A" gives glyph pairs.
struct Operand {
  std::vector<uint16_t> glyphs;
  bool is_class = false;
};

class Parser {
 public:
  Parser(std::vector<Token> tokens, const std::map<std::string, uint16_t>& ids)
      : m_tokens(std::move(tokens)), m_ids(ids) {
    // The inverse of m_ids, needed to name a glyph in an error message. If two names share an id,
    // the first in map order is kept.
    for (const auto& [name, id] : ids) m_names.emplace(id, name);
  }

  Features run() {
    while (m_next < m_tokens.size()) top_statement();
    // feature_block assumes the same pair when no languagesystem has been seen, so features and
    // the final list agree.
    if (m_out.language_systems.empty()) m_out.language_systems = {{"DFLT", "dflt"}};
    return std::move(m_out);
  }

 private:
  // Where a feature block's rules go.
  struct Scope {
    std::string feature;
    // New lookups are registered under each of these; script and language statements narrow them
    // to one.
    std::vector<layout_table::LanguageSystem> systems;
    std::string script = "DFLT";
    std::optional<size_t> current;  // the lookup that rules of the same kind and flags join
  };

  [[noreturn]] void fail(int line, const std::string& message) const {
    throw Refusal{"features.fea line " + std::to_string(line) + ": " + message};
  }

  // The statement from `start` is one the compiler does not take.
  [[noreturn]] void refuse(size_t start) const {
    std::string statement;
    for (size_t i = start; i < m_tokens.size(); ++i) {
      const std::string& text = m_tokens[i].text;
      // The quote stops at the end of the statement or at a block brace, so a refused block shows
      // its heading and not its contents.
      if (text == ";" || text == "{" || text == "}") break;
      if (!statement.empty()) statement += ' ';
      statement += text;
    }
    if (statement.size() > kQuotedLength) {
      // If the first byte to be dropped is a continuation byte (10xxxxxx), the cut would split a
      // character, so it moves back to that character's first byte.
      size_t cut = kQuotedLength;  // not inside a UTF-8 sequence
      while (cut > 0 && (static_cast<unsigned char>(statement[cut]) & 0xC0) == 0x80) --cut;
      statement = statement.substr(0, cut) + "…";
    }
    fail(m_tokens[start].line,
         "\"" + statement + "\" cannot be compiled yet; " + std::string(kTaken));
  }

  // At the end of the input this gives an empty text instead of failing. Loops that wait for "}"
  // or "]" then enter their body once more, where the next attempt to take a token reports the
  // early end.
  const std::string& peek() const {
    static const std::string kEnd;
    return m_next < m_tokens.size() ? m_tokens[m_next].text : kEnd;
  }

  [[noreturn]] void ends_early() const {
    fail(m_tokens.empty() ? 1 : m_tokens.back().line,
         "the file ends inside a statement; statements end with \";\" and blocks with \"}\".");
  }

  // The reference stays valid while parsing goes on, because m_tokens is not changed after
  // construction. Callers keep tokens this way to report their line later.
  const Token& take() {
    if (m_next >= m_tokens.size()) ends_early();
    return m_tokens[m_next++];
  }

  void expect(std::string_view text) {
    const Token& token = take();
    if (token.text != text) {
      fail(token.line, "\"" + std::string(text) + "\" was expected, not \"" + token.text + "\".");
    }
  }

  std::string tag() {
    const Token& token = take();
    if (token.text.empty() || token.text.size() > 4 || punctuation(token.text[0])) {
      fail(token.line, "\"" + token.text + "\" is not a tag of at most four characters.");
    }
    // Tags are stored at their full four characters, so "TRK" becomes "TRK " and compares equal
    // wherever it is written.
    return token.text + std::string(4 - token.text.size(), ' ');
  }

  uint16_t glyph(const Token& token) const {
    std::string_view name = token.text;
    // A leading backslash marks a name as a glyph even if it is also a keyword; it is not part of
    // the name.
    if (!name.empty() && name[0] == '\\') name.remove_prefix(1);
    auto found = m_ids.find(std::string(name));
    if (found == m_ids.end()) fail(token.line, "glyph \"" + token.text + "\" is not in the font.");
    return found->second;
  }

  const std::vector<uint16_t>& named_class(const Token& token) const {
    // Class names are stored with their "@", exactly as the token has them.
    auto found = m_classes.find(token.text);
    if (found == m_classes.end())
      fail(token.line, "the glyph class " + token.text + " is not defined.");
    return found->second;
  }

  // A glyph, a named class or a bracketed class.
  Operand operand() {
    const Token& token = take();
    if (token.text[0] == '@') return {named_class(token), true};
    if (token.text != "[") {
      if (punctuation(token.text[0]))
        fail(token.line, "a glyph was expected, not \"" + token.text + "\".");
      return {{glyph(token)}, false};
    }
    // Glyphs keep their written order, and repeats are kept too, because single substitution pairs
    // two classes by position.
    Operand out{{}, true};
    while (peek() != "]") {
      const Token& member = take();
      if (member.text[0] == '@') {
        const auto& glyphs = named_class(member);
        // The members are copied in now, so redefining the inner class later does not alter this
        // one.
        out.glyphs.insert(out.glyphs.end(), glyphs.begin(), glyphs.end());
      } else if (punctuation(member.text[0])) {
        fail(member.line, "a glyph was expected, not \"" + member.text + "\".");
      } else {
        out.glyphs.push_back(glyph(member));
      }
    }
    take();
    return out;
  }

  void top_statement() {
    // Kept so that refuse can quote the statement from its first word.
    size_t start = m_next;
    const Token& token = take();
    if (token.text == "languagesystem") {
      layout_table::LanguageSystem system{tag(), ""};
      system.second = tag();
      expect(";");
      auto& systems = m_out.language_systems;
      // A repeated languagesystem is dropped; otherwise each lookup would be registered twice for
      // it.
      if (std::find(systems.begin(), systems.end(), system) == systems.end())
        systems.push_back(system);
    } else if (token.text[0] == '@' && peek() == "=") {
      take();
      // A second definition of the same class replaces the first for the statements that follow.
      m_classes[token.text] = operand().glyphs;
      expect(";");
    } else if (token.text == "feature") {
      feature_block(start);
    } else if (token.text == "lookup" && m_next + 1 < m_tokens.size() &&
               m_tokens[m_next + 1].text == "{") {
      m_flags = 0;
      // The index is not needed here: a lookup defined outside a feature applies only once a
      // feature refers to it by name, through m_lookups.
      static_cast<void>(lookup_block());
      m_flags = 0;
    } else if (token.text != ";") {
      refuse(start);
    }
  }

  void feature_block(size_t start) {
    Scope scope;
    scope.feature = tag();
    if (peek() != "{") refuse(start);
    take();
    // A copy of the systems known so far, so a languagesystem statement after this block does not
    // change it.
    scope.systems = m_out.language_systems.empty()
                        ? std::vector<layout_table::LanguageSystem>{{"DFLT", "dflt"}}
                        : m_out.language_systems;
    // Flags start at zero in each feature and do not leak into what follows.
    m_flags = 0;
    while (peek() != "}") feature_statement(scope);
    take();
    m_flags = 0;
    const Token& end = take();
    // The closing tag is padded like the opening one. The min keeps the subtraction from wrapping
    // for a longer text, which then simply fails to match.
    if (end.text + std::string(4 - std::min<size_t>(4, end.text.size()), ' ') != scope.feature)
      fail(end.line,
           "the block of feature \"" + scope.feature + "\" ends with \"" + end.text + "\".");
    expect(";");
  }

  void register_lookup(Scope& scope, size_t index) {
    for (const auto& system : scope.systems)
      m_out.features[scope.feature][system].push_back(static_cast<uint16_t>(index));
  }

  void feature_statement(Scope& scope) {
    size_t start = m_next;
    const Token& token = take();
    if (token.text == "script") {
      std::string script = tag();
      expect(";");
      // Naming the script already in force changes nothing: the flags stay and rules go on joining
      // the current lookup.
      if (scope.systems == std::vector<layout_table::LanguageSystem>{{script, "dflt"}}) return;
      scope.script = script;
      scope.systems = {{script, "dflt"}};
      m_flags = 0;
      // The next rule must open a new lookup, since the current one is registered for the former
      // systems.
      scope.current.reset();
    } else if (token.text == "language") {
      std::string language = tag();
      bool with_default = true;
      // Either keyword may follow the language, and the last one given decides.
      while (peek() == "exclude_dflt" || peek() == "include_dflt")
        with_default = take().text == "include_dflt";
      if (peek() != ";") refuse(start);
      take();
      // The language starts from its script's default lookups, or afresh.
      auto& by_system = m_out.features[scope.feature];
      layout_table::LanguageSystem system{scope.script, language};
      auto fallback = by_system.find({scope.script, "dflt"});
      std::vector<uint16_t> lookups;
      // With lookups 0 and 1 under the script's dflt, "language TRK;" starts from 0 and 1, and
      // with exclude_dflt from none. The test for "dflt" keeps exclude_dflt from emptying the
      // default's own list.
      if ((with_default || language == "dflt") && fallback != by_system.end())
        lookups = fallback->second;
      // Replaces whatever the language had collected in this feature. It is a copy, so rules added
      // to the default later do not reach this language.
      by_system[system] = std::move(lookups);
      scope.systems = {system};
      scope.current.reset();
    } else if (token.text == "lookupflag") {
      // The current lookup is not closed here; the comparison of flags at the next rule does that
      // if they really changed.
      m_flags = lookup_flags(start);
    } else if (token.text == "lookup") {
      std::string name = take().text;
      if (peek() == "{") {
        // lookup_block expects to read the name itself, so the position goes back to it.
        m_next -= 1;
        if (auto index = lookup_block()) register_lookup(scope, *index);
      } else {
        expect(";");
        auto found = m_lookups.find(name);
        if (found == m_lookups.end())
          fail(token.line, "the lookup \"" + name + "\" is not defined.");
        // A lookup that was defined without rules is known by name but has no index, so there is
        // nothing to register.
        if (found->second) register_lookup(scope, *found->second);
      }
      // Later rules open a new lookup, which keeps them after the named one in order.
      scope.current.reset();
    } else {
      // rule_kind and rule both read from the first word, so it is put back.
      m_next = start;
      Kind kind = rule_kind();
      // Two ligature rules in a row share a lookup, while a pair rule after them, or a change of
      // flags, starts another.
      if (!scope.current || m_out.lookups[*scope.current].kind != kind ||
          m_out.lookups[*scope.current].flags != m_flags) {
        scope.current = m_out.lookups.size();
        m_out.lookups.push_back({kind, m_flags});
        register_lookup(scope, *scope.current);
      }
      // The reference into the vector stays valid because rule adds to this lookup and creates no
      // new ones.
      rule(m_out.lookups[*scope.current]);
    }
  }

  // A named lookup block, or nothing when it holds no rule. Its rules take the flags in force
  // (a feature's, inside one), and a lookupflag statement in it stays in force after it.
  std::optional<size_t> lookup_block() {
    const Token& name = take();
    expect("{");
    std::optional<size_t> index;
    while (peek() != "}") {
      size_t start = m_next;
      if (peek() == "lookupflag") {
        take();
        m_flags = lookup_flags(start);
        continue;
      }
      Kind kind = rule_kind();
      // The lookup is created at its first rule, so a lookupflag before that still applies to it.
      // One that changes the flags after the first rule makes the next rule fail below.
      if (!index) {
        index = m_out.lookups.size();
        m_out.lookups.push_back({kind, m_flags});
      } else if (m_out.lookups[*index].kind != kind || m_out.lookups[*index].flags != m_flags) {
        fail(m_tokens[start].line,
             "the rules of lookup \"" + name.text + "\" differ in kind or lookup flags.");
      }
      rule(m_out.lookups[*index]);
    }
    take();
    const Token& end = take();
    if (end.text != name.text)
      fail(end.line, "the block of lookup \"" + name.text + "\" ends with \"" + end.text + "\".");
    expect(";");
    // The name is entered only when the block is complete, so a lookup cannot be used before its
    // end.
    if (!m_lookups.emplace(name.text, index).second)
      fail(name.line, "the lookup \"" + name.text + "\" is defined twice.");
    return index;
  }

  uint16_t lookup_flags(size_t start) {
    static const std::map<std::string, uint16_t, std::less<>> kFlags = {
        {"RightToLeft", 1}, {"IgnoreBaseGlyphs", 2}, {"IgnoreLigatures", 4}, {"IgnoreMarks", 8}};
    uint16_t flags = 0;
    while (peek() != ";") {
      const Token& token = take();
      // Flags may be named or given as a number up to 15, and they combine: "RightToLeft
      // IgnoreMarks" gives 1 | 8 = 9. "lookupflag 0;" clears them.
      auto found = kFlags.find(token.text);
      unsigned number = 0;
      auto [end, error] =
          std::from_chars(token.text.data(), token.text.data() + token.text.size(), number);
      if (found != kFlags.end()) {
        flags |= found->second;
      } else if (error == std::errc() && end == token.text.data() + token.text.size() &&
                 number <= 0x000F) {
        flags |= static_cast<uint16_t>(number);
      } else {
        refuse(start);
      }
    }
    take();
    return flags;
  }

  // The kind of the rule that starts here, refusing every other statement.
  Kind rule_kind() const {
    size_t start = m_next;
    if (start >= m_tokens.size()) ends_early();
    const std::string& word = m_tokens[start].text;
    bool contextual = false, by = false;
    // Looks ahead to the semicolon without moving m_next. A brace on the way means the statement
    // was not closed, and the other marks belong to forms that are not taken.
    for (size_t i = start; i < m_tokens.size() && m_tokens[i].text != ";"; ++i) {
      const std::string& text = m_tokens[i].text;
      contextual |= text == "'" || text == "from" || text == "<" || text == "{" || text == "}";
      by |= text == "by";
    }
    if (contextual) refuse(start);
    if ((word == "sub" || word == "substitute") && by) {
      size_t inputs = 0;
      // Counts the inputs before "by", a bracketed class once, at its closing bracket. "sub f i by
      // f_i;" has two and is a ligature; "sub [a b] by [c d];" has one and is a single. The scan
      // needs no bound because a "by" is known to lie ahead.
      for (size_t i = start + 1, depth = 0; m_tokens[i].text != "by"; ++i) {
        if (m_tokens[i].text == "[") ++depth;
        if (m_tokens[i].text == "]") --depth;
        if (depth == 0) ++inputs;
      }
      return inputs > 1 ? Kind::kLigature : Kind::kSingle;
    }
    static const std::set<std::string, std::less<>> kAttachments = {"base", "mark", "ligature",
                                                                    "cursive"};
    // These words after the verb start a mark or cursive attachment, which is not a pair.
    bool attachment = start + 1 < m_tokens.size() && kAttachments.count(m_tokens[start + 1].text);
    if ((word == "pos" || word == "position" || word == "enum" || word == "enumerate") &&
        !attachment) {
      return Kind::kPair;
    }
    refuse(start);
  }

  // Reads one whole statement, from its first word through the semicolon, into `lookup`. The
  // caller has already matched the lookup's kind to the rule with rule_kind.
  void rule(Lookup& lookup) {
    size_t start = m_next;
    const Token& word = take();
    if (lookup.kind == Kind::kPair) {
      bool enumerated = word.text == "enum" || word.text == "enumerate";
      if (enumerated && peek() != "pos" && peek() != "position") refuse(start);
      if (enumerated) take();
      // A number after one glyph is a single adjustment, which this compiler does not take.
      Operand first = operand();
      const std::string& next = peek();
      // An empty text is the end of the file.
      if (next == ";" || next.empty() || next[0] == '-' ||
          std::isdigit(static_cast<unsigned char>(next[0])))
        refuse(start);
      Operand second = operand();
      const Token& amount = take();
      int value = 0;
      auto [end, error] =
          std::from_chars(amount.text.data(), amount.text.data() + amount.text.size(), value);
      // The amount must be a whole integer token that fits 16 bits and be followed directly by the
      // semicolon, so value records of several numbers are refused.
      if (error != std::errc() || end != amount.text.data() + amount.text.size() || peek() != ";" ||
          value < -32768 || value > 32767) {
        refuse(start);
      }
      take();
      // "enum pos [A B] V -50;" is spelled out as the pairs A V and B V. Without enum, the classes
      // stay together as one class pair.
      if (enumerated || (!first.is_class && !second.is_class)) {
        for (uint16_t a : first.glyphs) {
          // emplace leaves an existing entry alone, so the first value given for a pair is the one
          // that stays.
          for (uint16_t b : second.glyphs) lookup.glyph_pairs[a].emplace(b, value);
        }
      } else {
        lookup.class_pairs.push_back(
            {std::move(first.glyphs), std::move(second.glyphs), static_cast<int16_t>(value)});
      }
      return;
    }
    std::vector<Operand> inputs;
    while (peek() != "by") inputs.push_back(operand());
    take();
    // rule_kind also answers kSingle when nothing stands before "by", so the count is checked
    // again here.
    if (inputs.empty() || (lookup.kind == Kind::kSingle && inputs.size() != 1)) refuse(start);
    if (peek() == ";") refuse(start);
    Operand output = operand();
    if (peek() != ";") refuse(start);
    take();
    if (lookup.kind == Kind::kLigature) {
      if (output.glyphs.size() != 1) refuse(start);
      ligatures(lookup, inputs, output.glyphs[0], word.line);
      return;
    }
    const Operand& input = inputs[0];
    // One output glyph serves every input; otherwise the classes are matched by position, as in
    // "sub [a b] by [a.sc b.sc];", and must be equally long.
    if (output.glyphs.size() != 1 && output.glyphs.size() != input.glyphs.size()) {
      fail(word.line, "the classes of the substitution hold different numbers of glyphs.");
    }
    for (size_t i = 0; i < input.glyphs.size(); ++i) {
      uint16_t target = output.glyphs[output.glyphs.size() == 1 ? 0 : i];
      auto [found, added] = lookup.singles.emplace(input.glyphs[i], target);
      // Repeating the same substitution is harmless and accepted; only a different target for the
      // same glyph is an error.
      if (!added && found->second != target) {
        fail(word.line, "glyph \"" + m_names.at(input.glyphs[i]) +
                            "\" is already substituted by another in this lookup.");
      }
    }
  }

  // Every sequence the components' classes spell, each for the ligature.
  void ligatures(Lookup& lookup, const std::vector<Operand>& inputs, uint16_t ligature, int line) {
    size_t count = 1;
    for (const auto& input : inputs) {
      count *= input.glyphs.size();
      // Checked after each factor, so the product stops growing at once. An empty class makes the
      // count zero, and the rule then adds nothing.
      if (count > kMaxLigatures) fail(line, "the rule spells more than 65535 ligatures.");
    }
    // One position per input, counting like an odometer with the last input fastest: [f g] [i l]
    // gives f i, f l, g i, g l.
    std::vector<size_t> place(inputs.size(), 0);
    for (size_t n = 0; n < count; ++n) {
      std::vector<uint16_t> components;
      for (size_t i = 0; i < inputs.size(); ++i) components.push_back(inputs[i].glyphs[place[i]]);
      // Plain assignment, so a later rule for the same sequence replaces the earlier ligature.
      lookup.ligatures[components] = ligature;
      for (size_t i = inputs.size(); i-- > 0;) {
        if (++place[i] < inputs[i].glyphs.size()) break;
        place[i] = 0;
      }
    }
  }

  std::vector<Token> m_tokens;
  size_t m_next = 0;
  // A reference, so the caller's map must outlive the parser.
  const std::map<std::string, uint16_t>& m_ids;
  std::map<uint16_t, std::string> m_names;
  std::map<std::string, std::vector<uint16_t>> m_classes;
  // Holds no index for a lookup that was defined without rules, which keeps it distinct from an
  // unknown name.
  std::map<std::string, std::optional<size_t>> m_lookups;
  uint16_t m_flags = 0;  // the lookupflag in force
  Features m_out;
};

}  // namespace

support::Result<Features> compile(std::string_view text,
                                  const std::map<std::string, uint16_t>& glyph_ids) {
  try {
    // The parser is used for one run only, since run moves its result out.
    return Parser(feature_tokens::split(text), glyph_ids).run();
  } catch (const Refusal& refusal) {
    return support::fail(refusal.text);
  }
}

}  // namespace kavlo_local::feature_file
