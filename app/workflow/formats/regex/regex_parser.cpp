/*
 * Turns pattern text into a syntax tree by recursive descent, with m_i as the one read position
 * that the methods share and advance. A prescan first counts the groups, since the meaning of some
 * escapes depends on groups further on. Then disjunctions split into alternatives, alternatives
 * into terms, and a term is an assertion or an atom with an optional quantifier; groups lead back
 * to disjunctions. Character sets go into the program's list and nodes refer to them by index.
 * Named references are resolved last, when all names are known, and errors leave through fail(),
 * which throws.
 */
#include "regex_parser.h"

#include "core/app_error.h"

#include <algorithm>
#include <climits>

namespace vantrell::regex {

namespace {

// Group nesting beyond this is refused: parsing and compiling recurse per level.
constexpr int kMaxNesting = 256;

bool isDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isOctalDigit(char16_t c) { return c >= u'0' && c <= u'7'; }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Yields -1 for anything else, including the 0 that peek() returns past the end, so callers can
// test digits without a separate end check.
int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool isIdStart(char32_t c) {
  if (c == u'$' || c == u'_') return true;
  switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_Letter: return true;
    default: return false;
  }
}

// Name characters after the first may also be digits, combining marks, connectors or the two
// zero-width joiner characters, so "a1" is a name and "1a" is not.
bool isIdPart(char32_t c) {
  if (isIdStart(c) || c == 0x200C || c == 0x200D) return true;
  switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Number_DecimalDigit:
    case QChar::Punctuation_Connector: return true;
    default: return false;
  }
}

NodePtr makeNode(NodeKind kind) { return std::make_unique<Node>(kind); }

}  // namespace

// The prescan must be done before parse(), because parseAtomEscape relies on its group total and
// its flag for named groups.
RegexParser::RegexParser(const QString& pattern, std::vector<CharSet>& sets) : m_p(pattern), m_sets(sets) {
  prescan();
}

NodePtr RegexParser::parse(QHash<QString, int>& names, int& groupCount) {
  NodePtr root = parseDisjunction();
  // parseDisjunction stops only at the end or at a ')' that no open group claims.
  if (!atEnd()) fail(QStringLiteral("Unmatched ')'"));
  // Has to wait for the whole pattern, as \k<name> may come before the group it names.
  resolveNamedBackrefs(root.get());
  names = m_names;
  groupCount = m_groupCount;
  return root;
}

void RegexParser::fail(const QString& reason) const {
  throw AppError(QStringLiteral("Invalid regular expression: /") + m_p + QStringLiteral("/m: ") + reason);
}

bool RegexParser::atEnd() const { return m_i >= m_p.size(); }
// Past the end this is 0, which a pattern may also contain as a real character. Comparing with a
// specific other character is therefore enough by itself, but a test that 0 could pass needs
// atEnd() or has() as well.
char16_t RegexParser::peek(qsizetype ahead) const {
  const qsizetype at = m_i + ahead;
  return at < m_p.size() ? m_p.at(at).unicode() : char16_t(0);
}
bool RegexParser::has(qsizetype ahead) const { return m_i + ahead < m_p.size(); }

// Counts the capture groups and notes whether any is named, before parsing:
// \N is a back-reference only up to the total count, and named groups
// anywhere make \k<name> a reference.
void RegexParser::prescan() {
  // Parentheses inside a class or after a backslash are plain characters. For (a)[(](?<n>b)\( the
  // total is 2.
  bool inClass = false;
  for (qsizetype i = 0; i < m_p.size(); ++i) {
    const QChar c = m_p.at(i);
    if (c == u'\\') {
      ++i;
    } else if (inClass) {
      if (c == u']') inClass = false;
    } else if (c == u'[') {
      inClass = true;
    } else if (c == u'(') {
      if (i + 1 < m_p.size() && m_p.at(i + 1) == u'?') {
        // "(?<=" and "(?<!" open look-behinds, which capture nothing.
        if (i + 3 < m_p.size() && m_p.at(i + 2) == u'<' && m_p.at(i + 3) != u'=' && m_p.at(i + 3) != u'!') {
          ++m_totalGroups;
          m_hasNamedGroups = true;
        }
      } else {
        ++m_totalGroups;
      }
    }
  }
}

int RegexParser::addSet(CharSet set) {
  // Normalized once all ranges are in. The index returned stays valid as the list grows, which a
  // pointer to the set might not.
  set.normalize();
  m_sets.push_back(std::move(set));
  return int(m_sets.size()) - 1;
}

NodePtr RegexParser::charNode(char16_t c) {
  NodePtr n = makeNode(NodeKind::Char);
  n->ch = c;
  return n;
}

NodePtr RegexParser::setNode(const std::vector<Range>& ranges, bool negated) {
  CharSet set;
  set.addAll(ranges);
  set.negated = negated;
  NodePtr n = makeNode(NodeKind::Set);
  n->set = addSet(std::move(set));
  return n;
}

NodePtr RegexParser::parseDisjunction() {
  std::vector<NodePtr> alternatives;
  alternatives.push_back(parseAlternative());
  while (!atEnd() && peek() == u'|') {
    ++m_i;
    alternatives.push_back(parseAlternative());
  }
  // A lone alternative is returned as it is, so the compiler emits no branch for it.
  if (alternatives.size() == 1) return std::move(alternatives.front());
  NodePtr alt = makeNode(NodeKind::Alt);
  alt->children = std::move(alternatives);
  return alt;
}

NodePtr RegexParser::parseAlternative() {
  // An empty alternative, as after the bar in "a|", becomes an Empty node that matches without
  // moving.
  NodePtr seq = makeNode(NodeKind::Seq);
  while (!atEnd() && peek() != u'|' && peek() != u')') parseTerm(seq->children);
  if (seq->children.size() == 1) return std::move(seq->children.front());
  if (seq->children.empty()) return makeNode(NodeKind::Empty);
  return seq;
}

void RegexParser::parseTerm(std::vector<NodePtr>& out) {
  const char16_t c = peek();
  // Taken before the atom is parsed, so that a quantifier can tell which groups were opened inside
  // it.
  const int groupsBefore = m_groupCount;
  NodePtr atom;
  bool quantifiable = true;
  switch (c) {
    // These assertions return before parseQuantifier. In "^*" the star therefore starts a new term
    // and is refused with nothing to repeat.
    case u'^':
      ++m_i;
      out.push_back(makeNode(NodeKind::Bol));
      return;
    case u'$':
      ++m_i;
      out.push_back(makeNode(NodeKind::Eol));
      return;
    case u'\\':
      if (peek(1) == u'b' || peek(1) == u'B') {
        out.push_back(makeNode(peek(1) == u'b' ? NodeKind::WordBoundary : NodeKind::NotWordBoundary));
        m_i += 2;
        return;
      }
      ++m_i;
      atom = parseAtomEscape();
      break;
    case u'(':
      atom = parseGroup(quantifiable);
      break;
    case u'.': {
      ++m_i;
      // The dot is a negated set of the characters that the matcher treats as line terminators.
      atom = setNode({{u'\n', u'\n'}, {u'\r', u'\r'}, {0x2028, 0x2029}}, true);
      break;
    }
    case u'[':
      atom = parseClass();
      break;
    case u'*':
    case u'+':
    case u'?':
      fail(QStringLiteral("Nothing to repeat"));
    case u'{': {
      int min, max;
      qsizetype at = m_i;
      // A brace is an error here only when it reads as a valid quantifier: "{1}" is refused, while
      // "{a" starts with a literal brace.
      if (readBracedQuantifier(at, min, max)) fail(QStringLiteral("Nothing to repeat"));
      ++m_i;
      atom = charNode(u'{');
      break;
    }
    default:
      // Also reached by a stray ']' or '}', which stand for themselves.
      ++m_i;
      atom = charNode(c);
      break;
  }
  parseQuantifier(std::move(atom), quantifiable, groupsBefore, out);
}

// {n}, {n,} or {n,m} starting at `at`; moves `at` past it when valid.
bool RegexParser::readBracedQuantifier(qsizetype& at, int& min, int& max) const {
  qsizetype i = at;
  if (i >= m_p.size() || m_p.at(i) != u'{') return false;
  ++i;
  auto readNumber = [&](int& value) {
    const qsizetype start = i;
    qint64 v = 0;
    while (i < m_p.size() && isDecimalDigit(m_p.at(i).unicode())) {
      // Capping at INT_MAX on each digit keeps v * 10 within 64 bits however many digits follow.
      v = std::min<qint64>(v * 10 + (m_p.at(i).unicode() - u'0'), INT_MAX);
      ++i;
    }
    value = int(v);
    return i > start;
  };
  // A lower bound is required, so "{,5}" is plain text. On failure min and max may already have
  // been changed and must not be used.
  if (!readNumber(min)) return false;
  // "{3}" gives 3 and 3, and "{3,}" gives 3 and kInfinite.
  max = min;
  if (i < m_p.size() && m_p.at(i) == u',') {
    ++i;
    if (!readNumber(max)) max = kInfinite;
  }
  if (i >= m_p.size() || m_p.at(i) != u'}') return false;
  at = i + 1;
  return true;
}

void RegexParser::parseQuantifier(NodePtr atom, bool quantifiable, int groupsBefore, std::vector<NodePtr>& out) {
  // These defaults are already right for '*'; the other forms change what differs.
  int min = 0, max = kInfinite;
  const char16_t c = peek();
  if (c == u'*') {
    ++m_i;
  } else if (c == u'+') {
    min = 1;
    ++m_i;
  } else if (c == u'?') {
    max = 1;
    ++m_i;
  } else if (c == u'{') {
    qsizetype at = m_i;
    if (!readBracedQuantifier(at, min, max)) {
      // m_i still points at the brace, so in "a{x" the next term reads it as a literal.
      out.push_back(std::move(atom));
      return;
    }
    m_i = at;
    if (max != kInfinite && min > max) fail(QStringLiteral("numbers out of order in {} quantifier"));
  } else {
    out.push_back(std::move(atom));
    return;
  }
  // Checked only once a quantifier is there, since an atom that cannot be repeated is fine without
  // one.
  if (!quantifiable) fail(QStringLiteral("Invalid quantifier"));
  bool greedy = true;
  if (peek() == u'?' && !atEnd()) {
    greedy = false;
    ++m_i;
  }
  NodePtr repeat = makeNode(NodeKind::Repeat);
  repeat->min = min;
  repeat->max = max;
  repeat->greedy = greedy;
  // For (a(b))+ at the start of a pattern the range is [1, 3), which makes LoopEnter clear slots 2
  // to 5 before each repetition.
  repeat->firstGroup = groupsBefore + 1;
  repeat->lastGroup = m_groupCount + 1;
  repeat->children.push_back(std::move(atom));
  out.push_back(std::move(repeat));
}

NodePtr RegexParser::parseGroup(bool& quantifiable) {
  // Counts the groups open at this point. The limit bounds the recursion here, in
  // resolveNamedBackrefs and in the compiler.
  if (++m_depth > kMaxNesting) fail(QStringLiteral("Groups nested too deeply"));
  ++m_i;  // (
  NodePtr node;
  if (peek() == u'?' && has(1)) {
    const char16_t kind = peek(1);
    if (kind == u'=' || kind == u'!') {
      m_i += 2;
      node = makeNode(NodeKind::Look);
      node->negative = kind == u'!';
      node->children.push_back(parseDisjunction());
    } else if (kind == u'<' && (peek(2) == u'=' || peek(2) == u'!')) {
      node = makeNode(NodeKind::Look);
      node->behind = true;
      node->negative = peek(2) == u'!';
      m_i += 3;
      node->children.push_back(parseDisjunction());
      // Only look-behinds refuse a quantifier; a look-ahead may be repeated, as web-compatible
      // syntax allows.
      quantifiable = false;
    } else if (kind == u':') {
      m_i += 2;
      // No node is made for the group itself. In (?:a)* the atom is thus a plain Char, which the
      // compiler can turn into a single repeat instruction.
      node = parseDisjunction();
    } else if (kind == u'<') {
      m_i += 2;
      const QString name = parseGroupName();
      if (m_names.contains(name)) fail(QStringLiteral("Duplicate capture group name"));
      node = makeNode(NodeKind::Group);
      // Numbered before the body is parsed, so groups count by their opening parenthesis: in
      // ((a)b) the outer one is 1 and the inner one 2.
      node->group = ++m_groupCount;
      m_names.insert(name, node->group);
      node->children.push_back(parseDisjunction());
    } else {
      fail(QStringLiteral("Invalid group"));
    }
  } else {
    node = makeNode(NodeKind::Group);
    node->group = ++m_groupCount;
    node->children.push_back(parseDisjunction());
  }
  if (atEnd() || peek() != u')') fail(QStringLiteral("Unterminated group"));
  ++m_i;
  --m_depth;
  return node;
}

// A code point of a group name, a \u escape allowed; -1 at the end.
char32_t RegexParser::readNameCodePoint() {
  if (atEnd()) return char32_t(-1);
  if (peek() == u'\\') {
    if (peek(1) != u'u') fail(QStringLiteral("Invalid capture group name"));
    m_i += 2;
    char32_t value = 0;
    if (peek() == u'{') {
      ++m_i;
      int digits = 0;
      while (!atEnd() && hexValue(peek()) >= 0) {
        value = value * 16 + char32_t(hexValue(peek()));
        // Checked after each digit, so value cannot overflow however long the escape is.
        if (value > 0x10FFFF) fail(QStringLiteral("Invalid capture group name"));
        ++m_i;
        ++digits;
      }
      if (digits == 0 || peek() != u'}') fail(QStringLiteral("Invalid capture group name"));
      ++m_i;
      return value;
    }
    for (int k = 0; k < 4; ++k) {
      const int h = hexValue(peek());
      if (h < 0) fail(QStringLiteral("Invalid capture group name"));
      value = value * 16 + char32_t(h);
      ++m_i;
    }
    // An escaped surrogate pair stands for one code point.
    if (QChar::isHighSurrogate(value) && peek() == u'\\' && peek(1) == u'u') {
      char32_t low = 0;
      bool ok = true;
      for (int k = 0; k < 4; ++k) {
        const int h = hexValue(peek(2 + k));
        if (h < 0) ok = false;
        low = low * 16 + char32_t(std::max(h, 0));
      }
      if (ok && QChar::isLowSurrogate(low)) {
        m_i += 6;
        return QChar::surrogateToUcs4(char16_t(value), char16_t(low));
      }
    }
    return value;
  }
  const char16_t c = peek();
  ++m_i;
  if (QChar::isHighSurrogate(c) && !atEnd() && QChar::isLowSurrogate(peek())) {
    const char16_t low = peek();
    ++m_i;
    return QChar::surrogateToUcs4(c, low);
  }
  return c;
}

// After "(?<" or "\k<": the name up to and including ">".
QString RegexParser::parseGroupName() {
  QString name;
  for (;;) {
    // Tested before decoding, so the closing bracket is never taken for a part of the name.
    if (!atEnd() && peek() == u'>') {
      ++m_i;
      break;
    }
    const char32_t c = readNameCodePoint();
    if (c == char32_t(-1) || c > 0x10FFFF) fail(QStringLiteral("Invalid capture group name"));
    if (name.isEmpty() ? !isIdStart(c) : !isIdPart(c)) fail(QStringLiteral("Invalid capture group name"));
    name += QString::fromUcs4(&c, 1);
  }
  if (name.isEmpty()) fail(QStringLiteral("Invalid capture group name"));
  return name;
}

// Octal digits after a backslash, as the web-compatibility rules read them:
// up to three digits while the value stays below 256.
char16_t RegexParser::parseLegacyOctal() {
  // The caller must have made sure that m_i is at an octal digit.
  int value = peek() - u'0';
  ++m_i;
  if (!atEnd() && isOctalDigit(peek())) {
    // Only a first digit up to 3 keeps three digits below 256. \377 is 255, while \400 is \40,
    // that is 32, followed by a literal "0".
    const bool mayHaveThird = value <= 3;
    value = value * 8 + (peek() - u'0');
    ++m_i;
    if (mayHaveThird && !atEnd() && isOctalDigit(peek())) {
      value = value * 8 + (peek() - u'0');
      ++m_i;
    }
  }
  return char16_t(value);
}

// Escapes that mean one character, shared by atoms and classes. m_i is at
// the letter after the backslash. Returns false when the letter is not one
// of them.
bool RegexParser::parseCharacterEscape(char16_t& out) {
  const char16_t c = peek();
  switch (c) {
    case u'f': out = 0x0C; ++m_i; return true;
    case u'n': out = 0x0A; ++m_i; return true;
    case u'r': out = 0x0D; ++m_i; return true;
    case u't': out = 0x09; ++m_i; return true;
    case u'v': out = 0x0B; ++m_i; return true;
    case u'x':
      // \x41 gives 4 * 16 + 1 = 65. Without two hex digits the escape is just "x" and what follows
      // is read separately.
      if (hexValue(peek(1)) >= 0 && hexValue(peek(2)) >= 0 && has(2)) {
        out = char16_t(hexValue(peek(1)) * 16 + hexValue(peek(2)));
        m_i += 3;
      } else {
        out = u'x';
        ++m_i;
      }
      return true;
    case u'u': {
      int value = 0;
      bool ok = has(4);
      for (int k = 1; ok && k <= 4; ++k) {
        const int h = hexValue(peek(k));
        ok = h >= 0;
        value = value * 16 + h;
      }
      if (ok) {
        out = char16_t(value);
        m_i += 5;
      } else {
        out = u'u';
        ++m_i;
      }
      return true;
    }
    default: return false;
  }
}

NodePtr RegexParser::parseAtomEscape() {
  if (atEnd()) fail(QStringLiteral("\\ at end of pattern"));
  const char16_t c = peek();
  if (isClassEscapeLetter(c)) {
    ++m_i;
    return setNode(classEscapeRanges(c));
  }
  // In a pattern without named groups \k falls through to the identity escape and means "k".
  if (c == u'k' && m_hasNamedGroups) {
    ++m_i;
    if (peek() != u'<' || atEnd()) fail(QStringLiteral("Invalid named reference"));
    ++m_i;
    NodePtr ref = makeNode(NodeKind::NamedBackref);
    ref->name = parseGroupName();
    return ref;
  }
  if (c >= u'1' && c <= u'9') {
    // Remembered because the digits must be read again if the number turns out not to be a
    // reference.
    const qsizetype start = m_i;
    qint64 n = 0;
    while (!atEnd() && isDecimalDigit(peek())) {
      n = std::min<qint64>(n * 10 + (peek() - u'0'), INT_MAX);
      ++m_i;
    }
    // Compared with the prescan's total rather than the groups seen so far, so a reference may
    // precede its group. With one group in the pattern, \12 is no reference and becomes octal 12,
    // character 10.
    if (n <= m_totalGroups) {
      NodePtr ref = makeNode(NodeKind::Backref);
      ref->group = int(n);
      return ref;
    }
    m_i = start;
    // 8 and 9 are not octal digits, so \81 is "8" followed by a literal "1".
    if (c >= u'8') {
      ++m_i;
      return charNode(c);
    }
    return charNode(parseLegacyOctal());
  }
  if (c == u'0') {
    // \0 alone is character 0. With a digit after it, it is read as octal, so \012 is character
    // 10.
    if (!isDecimalDigit(peek(1)) || !has(1)) {
      ++m_i;
      return charNode(0);
    }
    return charNode(parseLegacyOctal());
  }
  if (c == u'c') {
    if (isAsciiLetter(peek(1)) && has(1)) {
      const char16_t letter = peek(1);
      m_i += 2;
      // The remainder maps both cases to the same control character: "J" is 74 and "j" is 106, and
      // both give 10.
      return charNode(letter % 32);
    }
    // "\c" without a control letter is a backslash; the "c" follows as itself.
    return charNode(u'\\');
  }
  char16_t ch;
  if (parseCharacterEscape(ch)) return charNode(ch);
  ++m_i;
  return charNode(c);  // identity escape
}

// Reads one end of a possible range: either a single character or, for a class escape, a list of
// ranges. The caller must have checked that the pattern is not at its end.
RegexParser::ClassAtom RegexParser::parseClassAtom() {
  ClassAtom atom;
  const char16_t c = peek();
  ++m_i;
  if (c != u'\\') {
    atom.ch = c;
    return atom;
  }
  if (atEnd()) fail(QStringLiteral("\\ at end of pattern"));
  const char16_t e = peek();
  if (isClassEscapeLetter(e)) {
    ++m_i;
    atom.isSet = true;
    atom.ranges = classEscapeRanges(e);
    return atom;
  }
  switch (e) {
    // Inside a class \b is the backspace character, not a word boundary.
    case u'b': ++m_i; atom.ch = 0x08; return atom;
    case u'-': ++m_i; atom.ch = u'-'; return atom;
    case u'c':
      // Classes accept digits and the underscore here as well: \c1 is 49 % 32 = 17.
      if (has(1) && (isAsciiLetter(peek(1)) || isDecimalDigit(peek(1)) || peek(1) == u'_')) {
        atom.ch = peek(1) % 32;
        m_i += 2;
      } else {
        atom.ch = u'\\';  // the "c" is read as the next atom
      }
      return atom;
    case u'k':
      if (m_hasNamedGroups) fail(QStringLiteral("Invalid escape"));
      break;
    default: break;
  }
  // A class has no back-references, so [\1] is character 1 however many groups there are.
  if (isDecimalDigit(e)) {
    if (e >= u'8') {
      ++m_i;
      atom.ch = e;
    } else if (e == u'0' && (!has(1) || !isDecimalDigit(peek(1)))) {
      ++m_i;
      atom.ch = 0;
    } else {
      atom.ch = parseLegacyOctal();
    }
    return atom;
  }
  if (parseCharacterEscape(atom.ch)) return atom;
  ++m_i;
  atom.ch = e;
  return atom;
}

NodePtr RegexParser::parseClass() {
  ++m_i;  // [
  CharSet set;
  if (peek() == u'^' && !atEnd()) {
    set.negated = true;
    ++m_i;
  }
  for (;;) {
    if (atEnd()) fail(QStringLiteral("Unterminated character class"));
    // Tested before any atom is read, so [] gives a set without ranges and [^] the same set
    // negated.
    if (peek() == u']') {
      ++m_i;
      break;
    }
    ClassAtom from = parseClassAtom();
    // A dash right before the closing bracket is literal, as in [a-]. After a complete range it is
    // too: [a-c-e] holds a to c, the dash and e.
    if (!atEnd() && peek() == u'-' && has(1) && peek(1) != u']') {
      ++m_i;  // -
      if (atEnd()) fail(QStringLiteral("Unterminated character class"));
      ClassAtom to = parseClassAtom();
      if (from.isSet || to.isSet) {
        // A range with a class escape at either end is the union of both
        // ends and the dash.
        from.isSet ? set.addAll(from.ranges) : set.add(from.ch);
        set.add(u'-');
        to.isSet ? set.addAll(to.ranges) : set.add(to.ch);
      } else {
        // Equal ends are allowed, so [a-a] is the same as [a].
        if (from.ch > to.ch) fail(QStringLiteral("Range out of order in character class"));
        set.add(from.ch, to.ch);
      }
    } else {
      from.isSet ? set.addAll(from.ranges) : set.add(from.ch);
    }
  }
  NodePtr n = makeNode(NodeKind::Set);
  n->set = addSet(std::move(set));
  return n;
}

void RegexParser::resolveNamedBackrefs(Node* node) {
  if (node->kind == NodeKind::NamedBackref) {
    const auto it = m_names.constFind(node->name);
    if (it == m_names.constEnd()) fail(QStringLiteral("Invalid named capture referenced"));
    // The node is changed in place into a numbered reference. This must happen before compiling,
    // because the compiler emits nothing for a NamedBackref.
    node->kind = NodeKind::Backref;
    node->group = *it;
  }
  for (auto& child : node->children) resolveNamedBackrefs(child.get());
}

}  // namespace vantrell::regex
