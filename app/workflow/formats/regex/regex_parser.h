#pragma once

#include "char_set.h"
#include "regex_node.h"

#include <QHash>
#include <QString>

#include <vector>

namespace vantrell::regex {

// Parses a pattern with ECMAScript's grammar and the web-compatibility rules
// of Annex B, which apply without the "u" flag. Character sets go to the
// program's list; the tree refers to them by index.
class RegexParser {
 public:
  RegexParser(const QString& pattern, std::vector<CharSet>& sets);

  // Throws AppError("Invalid regular expression: /<pattern>/m: <reason>").
  NodePtr parse(QHash<QString, int>& names, int& groupCount);

 private:
  // One class atom: a character, or a set for \d and friends.
  struct ClassAtom {
    bool isSet = false;
    char16_t ch = 0;
    std::vector<Range> ranges;
  };

  [[noreturn]] void fail(const QString& reason) const;
  bool atEnd() const;
  char16_t peek(qsizetype ahead = 0) const;
  bool has(qsizetype ahead) const;

  void prescan();
  int addSet(CharSet set);
  NodePtr charNode(char16_t c);
  NodePtr setNode(const std::vector<Range>& ranges, bool negated = false);

  NodePtr parseDisjunction();
  NodePtr parseAlternative();
  void parseTerm(std::vector<NodePtr>& out);
  bool readBracedQuantifier(qsizetype& at, int& min, int& max) const;
  void parseQuantifier(NodePtr atom, bool quantifiable, int groupsBefore, std::vector<NodePtr>& out);
  NodePtr parseGroup(bool& quantifiable);
  char32_t readNameCodePoint();
  QString parseGroupName();
  char16_t parseLegacyOctal();
  bool parseCharacterEscape(char16_t& out);
  NodePtr parseAtomEscape();
  ClassAtom parseClassAtom();
  NodePtr parseClass();
  void resolveNamedBackrefs(Node* node);

  const QString& m_p;
  std::vector<CharSet>& m_sets;
  qsizetype m_i = 0;
  int m_totalGroups = 0;
  bool m_hasNamedGroups = false;
  int m_groupCount = 0;
  int m_depth = 0;
  QHash<QString, int> m_names;
};

}  // namespace vantrell::regex
