#include "ecma_regex.h"

#include "core/app_error.h"

#include <QHash>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace vantrell {

namespace {

constexpr int kInfinite = -1;
// Group nesting beyond this is refused: parsing and compiling recurse per level.
constexpr int kMaxNesting = 256;

bool isLineTerminator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

bool isWordChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool isDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isOctalDigit(char16_t c) { return c >= u'0' && c <= u'7'; }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// ---------------------------------------------------------------------------
// Character sets

using Range = std::pair<char16_t, char16_t>;  // inclusive

struct CharSet {
  std::vector<Range> ranges;  // sorted, disjoint after normalize()
  bool negated = false;
  quint64 ascii[2] = {0, 0};  // fast path for code units below 128

  void add(char16_t from, char16_t to) { ranges.emplace_back(from, to); }
  void add(char16_t c) { ranges.emplace_back(c, c); }
  void addAll(const std::vector<Range>& more) { ranges.insert(ranges.end(), more.begin(), more.end()); }

  void normalize() {
    std::sort(ranges.begin(), ranges.end());
    std::vector<Range> merged;
    for (const Range& r : ranges) {
      if (!merged.empty() && int(r.first) <= int(merged.back().second) + 1)
        merged.back().second = std::max(merged.back().second, r.second);
      else
        merged.push_back(r);
    }
    ranges = std::move(merged);
    for (const Range& r : ranges)
      for (int c = r.first; c <= r.second && c < 128; ++c) ascii[c >> 6] |= quint64(1) << (c & 63);
  }

  bool contains(char16_t c) const {
    bool in;
    if (c < 128) {
      in = (ascii[c >> 6] >> (c & 63)) & 1;
    } else {
      auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                                 [](char16_t value, const Range& r) { return value < r.first; });
      in = it != ranges.begin() && c <= std::prev(it)->second;
    }
    return in != negated;
  }
};

std::vector<Range> complement(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<Range> out;
  int next = 0;
  for (const Range& r : ranges) {
    if (r.first > next) out.emplace_back(char16_t(next), char16_t(r.first - 1));
    next = std::max(next, int(r.second) + 1);
  }
  if (next <= 0xFFFF) out.emplace_back(char16_t(next), char16_t(0xFFFF));
  return out;
}

std::vector<Range> digitRanges() { return {{u'0', u'9'}}; }
std::vector<Range> wordRanges() { return {{u'0', u'9'}, {u'A', u'Z'}, {u'_', u'_'}, {u'a', u'z'}}; }
// WhiteSpace and LineTerminator of ECMAScript.
std::vector<Range> spaceRanges() {
  return {{0x09, 0x0D}, {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680}, {0x2000, 0x200A},
          {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
}

// The set of \d \D \s \S \w \W.
std::vector<Range> classEscapeRanges(char16_t letter) {
  switch (letter) {
    case u'd': return digitRanges();
    case u'D': return complement(digitRanges());
    case u's': return spaceRanges();
    case u'S': return complement(spaceRanges());
    case u'w': return wordRanges();
    case u'W': return complement(wordRanges());
  }
  return {};
}

bool isClassEscapeLetter(char16_t c) {
  return c == u'd' || c == u'D' || c == u's' || c == u'S' || c == u'w' || c == u'W';
}

// ---------------------------------------------------------------------------
// Syntax tree

enum class NodeKind { Empty, Char, Set, Seq, Alt, Group, Backref, NamedBackref, Bol, Eol, WordBoundary, NotWordBoundary, Look, Repeat };

struct Node {
  NodeKind kind = NodeKind::Empty;
  char16_t ch = 0;  // Char
  int set = -1;     // Set: index into the program's sets
  std::vector<std::unique_ptr<Node>> children;
  int group = 0;    // Group, Backref
  QString name;     // NamedBackref
  bool behind = false, negative = false;  // Look
  int min = 0, max = kInfinite;           // Repeat
  bool greedy = true;
  int firstGroup = 0, lastGroup = 0;  // Repeat: groups inside the repeated atom, [first, last)

  explicit Node(NodeKind k) : kind(k) {}
};
using NodePtr = std::unique_ptr<Node>;

NodePtr makeNode(NodeKind kind) { return std::make_unique<Node>(kind); }

// ---------------------------------------------------------------------------
// Parser (ECMAScript pattern grammar with the web-compatibility rules of
// Annex B, which apply without the "u" flag)

class Parser {
 public:
  Parser(const QString& pattern, std::vector<CharSet>& sets) : m_p(pattern), m_sets(sets) { prescan(); }

  NodePtr parse(QHash<QString, int>& names, int& groupCount) {
    NodePtr root = parseDisjunction();
    if (!atEnd()) fail(QStringLiteral("Unmatched ')'"));
    resolveNamedBackrefs(root.get());
    names = m_names;
    groupCount = m_groupCount;
    return root;
  }

 private:
  [[noreturn]] void fail(const QString& reason) const {
    throw AppError(QStringLiteral("Invalid regular expression: /") + m_p + QStringLiteral("/m: ") + reason);
  }

  bool atEnd() const { return m_i >= m_p.size(); }
  char16_t peek(qsizetype ahead = 0) const {
    const qsizetype at = m_i + ahead;
    return at < m_p.size() ? m_p.at(at).unicode() : char16_t(0);
  }
  bool has(qsizetype ahead) const { return m_i + ahead < m_p.size(); }

  // Counts the capture groups and notes whether any is named, before parsing:
  // \N is a back-reference only up to the total count, and named groups
  // anywhere make \k<name> a reference.
  void prescan() {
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

  int addSet(CharSet set) {
    set.normalize();
    m_sets.push_back(std::move(set));
    return int(m_sets.size()) - 1;
  }

  NodePtr charNode(char16_t c) {
    NodePtr n = makeNode(NodeKind::Char);
    n->ch = c;
    return n;
  }

  NodePtr setNode(const std::vector<Range>& ranges, bool negated = false) {
    CharSet set;
    set.addAll(ranges);
    set.negated = negated;
    NodePtr n = makeNode(NodeKind::Set);
    n->set = addSet(std::move(set));
    return n;
  }

  NodePtr parseDisjunction() {
    std::vector<NodePtr> alternatives;
    alternatives.push_back(parseAlternative());
    while (!atEnd() && peek() == u'|') {
      ++m_i;
      alternatives.push_back(parseAlternative());
    }
    if (alternatives.size() == 1) return std::move(alternatives.front());
    NodePtr alt = makeNode(NodeKind::Alt);
    alt->children = std::move(alternatives);
    return alt;
  }

  NodePtr parseAlternative() {
    NodePtr seq = makeNode(NodeKind::Seq);
    while (!atEnd() && peek() != u'|' && peek() != u')') parseTerm(seq->children);
    if (seq->children.size() == 1) return std::move(seq->children.front());
    if (seq->children.empty()) return makeNode(NodeKind::Empty);
    return seq;
  }

  void parseTerm(std::vector<NodePtr>& out) {
    const char16_t c = peek();
    const int groupsBefore = m_groupCount;
    NodePtr atom;
    bool quantifiable = true;
    switch (c) {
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
        if (readBracedQuantifier(at, min, max)) fail(QStringLiteral("Nothing to repeat"));
        ++m_i;
        atom = charNode(u'{');
        break;
      }
      default:
        ++m_i;
        atom = charNode(c);
        break;
    }
    parseQuantifier(std::move(atom), quantifiable, groupsBefore, out);
  }

  // {n}, {n,} or {n,m} starting at `at`; moves `at` past it when valid.
  bool readBracedQuantifier(qsizetype& at, int& min, int& max) const {
    qsizetype i = at;
    if (i >= m_p.size() || m_p.at(i) != u'{') return false;
    ++i;
    auto readNumber = [&](int& value) {
      const qsizetype start = i;
      qint64 v = 0;
      while (i < m_p.size() && isDecimalDigit(m_p.at(i).unicode())) {
        v = std::min<qint64>(v * 10 + (m_p.at(i).unicode() - u'0'), INT_MAX);
        ++i;
      }
      value = int(v);
      return i > start;
    };
    if (!readNumber(min)) return false;
    max = min;
    if (i < m_p.size() && m_p.at(i) == u',') {
      ++i;
      if (!readNumber(max)) max = kInfinite;
    }
    if (i >= m_p.size() || m_p.at(i) != u'}') return false;
    at = i + 1;
    return true;
  }

  void parseQuantifier(NodePtr atom, bool quantifiable, int groupsBefore, std::vector<NodePtr>& out) {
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
        out.push_back(std::move(atom));
        return;
      }
      m_i = at;
      if (max != kInfinite && min > max) fail(QStringLiteral("numbers out of order in {} quantifier"));
    } else {
      out.push_back(std::move(atom));
      return;
    }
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
    repeat->firstGroup = groupsBefore + 1;
    repeat->lastGroup = m_groupCount + 1;
    repeat->children.push_back(std::move(atom));
    out.push_back(std::move(repeat));
  }

  NodePtr parseGroup(bool& quantifiable) {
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
        quantifiable = false;
      } else if (kind == u':') {
        m_i += 2;
        node = parseDisjunction();
      } else if (kind == u'<') {
        m_i += 2;
        const QString name = parseGroupName();
        if (m_names.contains(name)) fail(QStringLiteral("Duplicate capture group name"));
        node = makeNode(NodeKind::Group);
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
  char32_t readNameCodePoint() {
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

  static bool isIdStart(char32_t c) {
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

  static bool isIdPart(char32_t c) {
    if (isIdStart(c) || c == 0x200C || c == 0x200D) return true;
    switch (QChar::category(c)) {
      case QChar::Mark_NonSpacing:
      case QChar::Mark_SpacingCombining:
      case QChar::Number_DecimalDigit:
      case QChar::Punctuation_Connector: return true;
      default: return false;
    }
  }

  // After "(?<" or "\k<": the name up to and including ">".
  QString parseGroupName() {
    QString name;
    for (;;) {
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
  char16_t parseLegacyOctal() {
    int value = peek() - u'0';
    ++m_i;
    if (!atEnd() && isOctalDigit(peek())) {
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
  bool parseCharacterEscape(char16_t& out) {
    const char16_t c = peek();
    switch (c) {
      case u'f': out = 0x0C; ++m_i; return true;
      case u'n': out = 0x0A; ++m_i; return true;
      case u'r': out = 0x0D; ++m_i; return true;
      case u't': out = 0x09; ++m_i; return true;
      case u'v': out = 0x0B; ++m_i; return true;
      case u'x':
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

  NodePtr parseAtomEscape() {
    if (atEnd()) fail(QStringLiteral("\\ at end of pattern"));
    const char16_t c = peek();
    if (isClassEscapeLetter(c)) {
      ++m_i;
      return setNode(classEscapeRanges(c));
    }
    if (c == u'k' && m_hasNamedGroups) {
      ++m_i;
      if (peek() != u'<' || atEnd()) fail(QStringLiteral("Invalid named reference"));
      ++m_i;
      NodePtr ref = makeNode(NodeKind::NamedBackref);
      ref->name = parseGroupName();
      return ref;
    }
    if (c >= u'1' && c <= u'9') {
      const qsizetype start = m_i;
      qint64 n = 0;
      while (!atEnd() && isDecimalDigit(peek())) {
        n = std::min<qint64>(n * 10 + (peek() - u'0'), INT_MAX);
        ++m_i;
      }
      if (n <= m_totalGroups) {
        NodePtr ref = makeNode(NodeKind::Backref);
        ref->group = int(n);
        return ref;
      }
      m_i = start;
      if (c >= u'8') {
        ++m_i;
        return charNode(c);
      }
      return charNode(parseLegacyOctal());
    }
    if (c == u'0') {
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

  // One class atom: a character, or a set for \d and friends.
  struct ClassAtom {
    bool isSet = false;
    char16_t ch = 0;
    std::vector<Range> ranges;
  };

  ClassAtom parseClassAtom() {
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
      case u'b': ++m_i; atom.ch = 0x08; return atom;
      case u'-': ++m_i; atom.ch = u'-'; return atom;
      case u'c':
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

  NodePtr parseClass() {
    ++m_i;  // [
    CharSet set;
    if (peek() == u'^' && !atEnd()) {
      set.negated = true;
      ++m_i;
    }
    for (;;) {
      if (atEnd()) fail(QStringLiteral("Unterminated character class"));
      if (peek() == u']') {
        ++m_i;
        break;
      }
      ClassAtom from = parseClassAtom();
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

  void resolveNamedBackrefs(Node* node) {
    if (node->kind == NodeKind::NamedBackref) {
      const auto it = m_names.constFind(node->name);
      if (it == m_names.constEnd()) fail(QStringLiteral("Invalid named capture referenced"));
      node->kind = NodeKind::Backref;
      node->group = *it;
    }
    for (auto& child : node->children) resolveNamedBackrefs(child.get());
  }

  const QString& m_p;
  std::vector<CharSet>& m_sets;
  qsizetype m_i = 0;
  int m_totalGroups = 0;
  bool m_hasNamedGroups = false;
  int m_groupCount = 0;
  int m_depth = 0;
  QHash<QString, int> m_names;
};

// ---------------------------------------------------------------------------
// Program

enum class Op : quint8 {
  Char,        // a: code unit
  Set,         // a: set index
  Bol,
  Eol,
  WordBoundary,
  NotWordBoundary,
  Split,       // try the next instruction; on failure resume at a
  Jump,        // a: target
  Save,        // a: capture slot
  Backref,     // a: group
  SingleRepeat,  // a: code unit or -1, b: set index, c: min, d: max; repeats one character matcher
  LoopInit,    // a: loop register
  Loop,        // a: loop register, c: min, d: max, b: exit target; body follows a LoopEnter
  LoopEnter,   // a: loop register, c: first group, d: end group (exclusive)
  LoopTail,    // a: loop register, c: min, b: the Loop instruction
  Look,        // a: look register, b: continuation after LookEnd; negative flag
  LookEnd,     // a: look register
  Match,
};

struct Instr {
  Op op;
  bool backward = false;
  bool greedy = true;
  bool negative = false;
  int a = 0, b = 0, c = 0, d = 0;
};

}  // namespace

struct EcmaRegex::Program {
  QString pattern;
  std::vector<CharSet> sets;
  std::vector<Instr> code;
  QHash<QString, int> names;
  int groupCount = 0;
  int loopCount = 0;
  int lookCount = 0;

  int captureSlots() const { return 2 * (groupCount + 1); }
  int loopCountReg(int loop) const { return captureSlots() + 2 * loop; }
  int loopStartReg(int loop) const { return captureSlots() + 2 * loop + 1; }
  int lookReg(int look) const { return captureSlots() + 2 * loopCount + look; }
  int registerCount() const { return captureSlots() + 2 * loopCount + lookCount; }
};

namespace {

class Compiler {
 public:
  explicit Compiler(EcmaRegex::Program& program) : m_prog(program) {}

  void compileRoot(const Node& root) {
    append({Op::Save, false, true, false, 0});
    compile(root, false);
    append({Op::Save, false, true, false, 1});
    append({Op::Match});
  }

 private:
  int append(Instr in) {
    m_prog.code.push_back(in);
    return int(m_prog.code.size()) - 1;
  }
  int here() const { return int(m_prog.code.size()); }

  void compile(const Node& node, bool backward) {
    switch (node.kind) {
      case NodeKind::Empty: return;
      case NodeKind::Char: {
        Instr in{Op::Char};
        in.backward = backward;
        in.a = node.ch;
        append(in);
        return;
      }
      case NodeKind::Set: {
        Instr in{Op::Set};
        in.backward = backward;
        in.a = node.set;
        append(in);
        return;
      }
      case NodeKind::Seq:
        if (backward) {
          for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) compile(**it, true);
        } else {
          for (const auto& child : node.children) compile(*child, false);
        }
        return;
      case NodeKind::Alt: {
        std::vector<int> jumps;
        for (size_t k = 0; k < node.children.size(); ++k) {
          const bool last = k + 1 == node.children.size();
          int split = -1;
          if (!last) split = append({Op::Split});
          compile(*node.children[k], backward);
          if (!last) {
            jumps.push_back(append({Op::Jump}));
            m_prog.code[split].a = here();
          }
        }
        for (int j : jumps) m_prog.code[j].a = here();
        return;
      }
      case NodeKind::Group: {
        // Right to left, the group's end is reached first.
        const int startSlot = 2 * node.group, endSlot = 2 * node.group + 1;
        append({Op::Save, false, true, false, backward ? endSlot : startSlot});
        compile(*node.children.front(), backward);
        append({Op::Save, false, true, false, backward ? startSlot : endSlot});
        return;
      }
      case NodeKind::Backref: {
        Instr in{Op::Backref};
        in.backward = backward;
        in.a = node.group;
        append(in);
        return;
      }
      case NodeKind::NamedBackref: return;  // resolved by the parser
      case NodeKind::Bol: append({Op::Bol}); return;
      case NodeKind::Eol: append({Op::Eol}); return;
      case NodeKind::WordBoundary: append({Op::WordBoundary}); return;
      case NodeKind::NotWordBoundary: append({Op::NotWordBoundary}); return;
      case NodeKind::Look: {
        const int look = m_prog.lookCount++;
        Instr in{Op::Look};
        in.negative = node.negative;
        in.a = look;
        const int at = append(in);
        compile(*node.children.front(), node.behind);
        Instr end{Op::LookEnd};
        end.a = look;
        append(end);
        m_prog.code[at].b = here();
        return;
      }
      case NodeKind::Repeat: compileRepeat(node, backward); return;
    }
  }

  void compileRepeat(const Node& node, bool backward) {
    // Zero repetitions never run the atom.
    if (node.max == 0) return;
    const Node& atom = *node.children.front();
    if (atom.kind == NodeKind::Char || atom.kind == NodeKind::Set) {
      Instr in{Op::SingleRepeat};
      in.backward = backward;
      in.greedy = node.greedy;
      in.a = atom.kind == NodeKind::Char ? int(atom.ch) : -1;
      in.b = atom.kind == NodeKind::Set ? atom.set : -1;
      in.c = node.min;
      in.d = node.max;
      append(in);
      return;
    }
    const int loop = m_prog.loopCount++;
    Instr init{Op::LoopInit};
    init.a = loop;
    append(init);
    Instr head{Op::Loop};
    head.a = loop;
    head.greedy = node.greedy;
    head.c = node.min;
    head.d = node.max;
    const int headAt = append(head);
    Instr enter{Op::LoopEnter};
    enter.a = loop;
    enter.c = node.firstGroup;
    enter.d = node.lastGroup;
    append(enter);
    compile(atom, backward);
    Instr tail{Op::LoopTail};
    tail.a = loop;
    tail.c = node.min;
    tail.b = headAt;
    append(tail);
    m_prog.code[headAt].b = here();
  }

  EcmaRegex::Program& m_prog;
};

// ---------------------------------------------------------------------------
// Matcher

enum class ChoiceKind : quint8 { Alternative, LookBarrier, NegativeLookBarrier, GreedyRepeat, LazyRepeat };

struct Choice {
  ChoiceKind kind;
  int pc;
  qsizetype pos;
  qsizetype aux;  // repeats: the position (greedy) or count (lazy) reached so far
  size_t trail;
};

struct TrailEntry {
  int reg;
  qsizetype old;
};

class Matcher {
 public:
  Matcher(const EcmaRegex::Program& prog, const QString& text, const EcmaRegex::Limits& limits)
      : m_prog(prog),
        m_text(reinterpret_cast<const char16_t*>(text.constData())),
        m_len(text.size()),
        m_limits(limits),
        m_stepBudget(limits.baseSteps + limits.stepsPerChar * quint64(text.size())),
        m_regs(size_t(prog.registerCount()), -1) {}

  // Runs the program from `start`; on success the captures are in registers().
  bool run(qsizetype start) {
    std::fill(m_regs.begin(), m_regs.begin() + m_prog.captureSlots(), -1);
    m_stack.clear();
    m_trail.clear();
    qsizetype pos = start;
    int pc = 0;
    const Instr* code = m_prog.code.data();
    for (;;) {
      tick(1);
      const Instr& in = code[pc];
      bool ok = true;
      switch (in.op) {
        case Op::Char:
          ok = step(in.backward, pos, [&](char16_t c) { return c == char16_t(in.a); });
          ++pc;
          break;
        case Op::Set: {
          const CharSet& set = m_prog.sets[size_t(in.a)];
          ok = step(in.backward, pos, [&](char16_t c) { return set.contains(c); });
          ++pc;
          break;
        }
        case Op::Bol:
          ok = pos == 0 || isLineTerminator(m_text[pos - 1]);
          ++pc;
          break;
        case Op::Eol:
          ok = pos == m_len || isLineTerminator(m_text[pos]);
          ++pc;
          break;
        case Op::WordBoundary:
        case Op::NotWordBoundary: {
          const bool before = pos > 0 && isWordChar(m_text[pos - 1]);
          const bool after = pos < m_len && isWordChar(m_text[pos]);
          ok = (before != after) == (in.op == Op::WordBoundary);
          ++pc;
          break;
        }
        case Op::Split:
          push({ChoiceKind::Alternative, in.a, pos, 0, m_trail.size()});
          ++pc;
          break;
        case Op::Jump: pc = in.a; break;
        case Op::Save:
          setReg(in.a, pos);
          ++pc;
          break;
        case Op::Backref: ok = backref(in, pos); ++pc; break;
        case Op::SingleRepeat: ok = singleRepeat(in, pc, pos); ++pc; break;
        case Op::LoopInit:
          setReg(m_prog.loopCountReg(in.a), 0);
          ++pc;
          break;
        case Op::Loop: {
          const qsizetype k = m_regs[size_t(m_prog.loopCountReg(in.a))];
          if (k < in.c) {
            ++pc;
          } else if (in.d != kInfinite && k >= in.d) {
            pc = in.b;
          } else if (in.greedy) {
            push({ChoiceKind::Alternative, in.b, pos, 0, m_trail.size()});
            ++pc;
          } else {
            push({ChoiceKind::Alternative, pc + 1, pos, 0, m_trail.size()});
            pc = in.b;
          }
          break;
        }
        case Op::LoopEnter: {
          // Each repetition starts with the atom's own groups unset.
          setReg(m_prog.loopStartReg(in.a), pos);
          setReg(m_prog.loopCountReg(in.a), m_regs[size_t(m_prog.loopCountReg(in.a))] + 1);
          for (int slot = 2 * in.c; slot < 2 * in.d; ++slot)
            if (m_regs[size_t(slot)] != -1) setReg(slot, -1);
          ++pc;
          break;
        }
        case Op::LoopTail: {
          // A repetition beyond the minimum that matched nothing fails.
          const qsizetype k = m_regs[size_t(m_prog.loopCountReg(in.a))];
          ok = !(k > in.c && pos == m_regs[size_t(m_prog.loopStartReg(in.a))]);
          pc = in.b;
          break;
        }
        case Op::Look:
          m_regs[size_t(m_prog.lookReg(in.a))] = qsizetype(m_stack.size());
          push({in.negative ? ChoiceKind::NegativeLookBarrier : ChoiceKind::LookBarrier, in.b, pos, 0,
                m_trail.size()});
          ++pc;
          break;
        case Op::LookEnd: {
          // The assertion's body matched: it is atomic, so drop its
          // alternatives. A positive one goes on from where it started with
          // its captures; a negative one fails with them undone.
          const size_t barrier = size_t(m_regs[size_t(m_prog.lookReg(in.a))]);
          const Choice b = m_stack[barrier];
          m_stack.resize(barrier);
          if (b.kind == ChoiceKind::LookBarrier) {
            pos = b.pos;
            ++pc;
          } else {
            undo(b.trail);
            ok = false;
          }
          break;
        }
        case Op::Match: return true;
      }
      if (!ok && !backtrack(pc, pos)) return false;
    }
  }

  const std::vector<qsizetype>& registers() const { return m_regs; }

 private:
  void tick(quint64 n) {
    m_steps += n;
    if (m_steps > m_stepBudget)
      throw AppError(QStringLiteral("The regular expression gave up after %1 steps: it backtracks too much on this text")
                         .arg(m_steps));
  }

  void checkMemory() {
    if (m_stack.size() + m_trail.size() > m_limits.maxEntries)
      throw AppError(
          QStringLiteral("The regular expression gave up: it needs more than %1 backtracking entries on this text")
              .arg(m_limits.maxEntries));
  }

  void push(const Choice& choice) {
    m_stack.push_back(choice);
    checkMemory();
  }

  // Registers only need undo records while there is something to return to.
  void setReg(int reg, qsizetype value) {
    qsizetype& r = m_regs[size_t(reg)];
    if (!m_stack.empty()) {
      m_trail.push_back({reg, r});
      checkMemory();
    }
    r = value;
  }

  void undo(size_t trailSize) {
    while (m_trail.size() > trailSize) {
      const TrailEntry& e = m_trail.back();
      m_regs[size_t(e.reg)] = e.old;
      m_trail.pop_back();
    }
  }

  template <typename Pred>
  bool step(bool backward, qsizetype& pos, Pred matches) const {
    if (backward) {
      if (pos <= 0 || !matches(m_text[pos - 1])) return false;
      --pos;
    } else {
      if (pos >= m_len || !matches(m_text[pos])) return false;
      ++pos;
    }
    return true;
  }

  bool matchesOne(const Instr& in, char16_t c) const {
    return in.a >= 0 ? c == char16_t(in.a) : m_prog.sets[size_t(in.b)].contains(c);
  }

  bool backref(const Instr& in, qsizetype& pos) {
    const qsizetype s = m_regs[size_t(2 * in.a)], e = m_regs[size_t(2 * in.a + 1)];
    if (s < 0 || e < 0) return true;  // an unset group matches the empty text
    const qsizetype n = e - s;
    tick(quint64(n));
    if (in.backward) {
      if (pos - n < 0 || !std::equal(m_text + s, m_text + e, m_text + pos - n)) return false;
      pos -= n;
    } else {
      if (pos + n > m_len || !std::equal(m_text + s, m_text + e, m_text + pos)) return false;
      pos += n;
    }
    return true;
  }

  // Repetition of one character matcher, with a single saved position for all
  // its alternatives instead of one per character.
  bool singleRepeat(const Instr& in, int pc, qsizetype& pos) {
    const qsizetype dir = in.backward ? -1 : 1;
    const qsizetype room = in.backward ? pos : m_len - pos;
    const qsizetype max = in.d == kInfinite ? room : std::min<qsizetype>(room, in.d);
    if (in.c > max) return false;
    qsizetype count = 0;
    const qsizetype want = in.greedy ? max : in.c;
    while (count < want && matchesOne(in, m_text[in.backward ? pos - count - 1 : pos + count])) ++count;
    tick(quint64(count));
    if (count < in.c) return false;
    const qsizetype minPos = pos + dir * in.c;
    pos += dir * count;
    if (in.greedy) {
      if (count > in.c) push({ChoiceKind::GreedyRepeat, pc, minPos, pos, m_trail.size()});
    } else if (in.d == kInfinite || count < in.d) {
      push({ChoiceKind::LazyRepeat, pc, pos, count, m_trail.size()});
    }
    return true;
  }

  // Resumes at the newest saved alternative; false when none is left.
  bool backtrack(int& pc, qsizetype& pos) {
    for (;;) {
      tick(1);
      if (m_stack.empty()) return false;
      Choice& c = m_stack.back();
      undo(c.trail);
      switch (c.kind) {
        case ChoiceKind::Alternative:
          pc = c.pc;
          pos = c.pos;
          m_stack.pop_back();
          return true;
        case ChoiceKind::LookBarrier:
          m_stack.pop_back();  // the look-ahead's body failed: so does the assertion
          continue;
        case ChoiceKind::NegativeLookBarrier:
          pc = c.pc;  // the body failed: the negative assertion holds
          pos = c.pos;
          m_stack.pop_back();
          return true;
        case ChoiceKind::GreedyRepeat: {
          const Instr& in = m_prog.code[size_t(c.pc)];
          const qsizetype next = c.aux + (in.backward ? 1 : -1);
          pc = c.pc + 1;
          pos = next;
          if (next == c.pos)
            m_stack.pop_back();
          else
            c.aux = next;
          return true;
        }
        case ChoiceKind::LazyRepeat: {
          const Instr& in = m_prog.code[size_t(c.pc)];
          qsizetype at = c.pos;
          if (!step(in.backward, at, [&](char16_t ch) { return matchesOne(in, ch); })) {
            m_stack.pop_back();
            continue;
          }
          const qsizetype count = c.aux + 1;
          pc = c.pc + 1;
          pos = at;
          if (in.d != kInfinite && count >= in.d) {
            m_stack.pop_back();
          } else {
            c.pos = at;
            c.aux = count;
          }
          return true;
        }
      }
    }
  }

  const EcmaRegex::Program& m_prog;
  const char16_t* m_text;
  qsizetype m_len;
  const EcmaRegex::Limits& m_limits;
  quint64 m_stepBudget;
  quint64 m_steps = 0;
  std::vector<qsizetype> m_regs;
  std::vector<Choice> m_stack;
  std::vector<TrailEntry> m_trail;
};

}  // namespace

QString EcmaRegex::Match::captured(int group) const {
  if (!hasGroup(group)) return {};
  return text.mid(start(group), end(group) - start(group));
}

EcmaRegex::EcmaRegex(const QString& pattern) : m_program(std::make_unique<Program>()) {
  m_program->pattern = pattern;
  Parser parser(m_program->pattern, m_program->sets);
  const NodePtr root = parser.parse(m_program->names, m_program->groupCount);
  Compiler(*m_program).compileRoot(*root);
}

EcmaRegex::~EcmaRegex() = default;
EcmaRegex::EcmaRegex(EcmaRegex&&) noexcept = default;
EcmaRegex& EcmaRegex::operator=(EcmaRegex&&) noexcept = default;

const QString& EcmaRegex::pattern() const { return m_program->pattern; }
int EcmaRegex::captureCount() const { return m_program->groupCount; }
int EcmaRegex::groupIndex(const QString& name) const { return m_program->names.value(name, -1); }

std::optional<EcmaRegex::Match> EcmaRegex::firstMatch(const QString& text, qsizetype from) const {
  return firstMatch(text, from, Limits{});
}

std::optional<EcmaRegex::Match> EcmaRegex::firstMatch(const QString& text, qsizetype from,
                                                      const Limits& limits) const {
  const Program& prog = *m_program;
  Matcher matcher(prog, text, limits);
  // A pattern that starts with a plain character can only match where that
  // character occurs (code[0] is the Save of the whole match).
  const Instr& first = prog.code[1];
  const bool literalStart = first.op == Op::Char && !first.backward;
  for (qsizetype start = std::max<qsizetype>(from, 0); start <= text.size(); ++start) {
    if (literalStart) {
      start = text.indexOf(QChar(char16_t(first.a)), start);
      if (start < 0) break;
    }
    if (matcher.run(start)) {
      const auto& regs = matcher.registers();
      Match match;
      match.text = text;
      match.spans = QList<qsizetype>(regs.begin(), regs.begin() + prog.captureSlots());
      return match;
    }
  }
  return std::nullopt;
}

}  // namespace vantrell
