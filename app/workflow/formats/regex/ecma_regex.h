#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vantrell {

namespace regex {
struct Program;
}

// A regular expression with ECMAScript's syntax and matching rules, as the
// regex extractor promises its users: web-compatible syntax without the "u"
// flag, multi-line mode (^ and $ also match at line terminators),
// case-sensitive, dot not matching line terminators. Look-ahead and
// look-behind (of any length, matched right to left as ECMAScript does),
// named groups and back-references are supported. Without the "u" flag a
// character is one UTF-16 code unit, so positions are QString positions.
//
// Why a matcher of our own: the libraries at hand refuse variable-length
// look-behind (PCRE2 10.42, and so QRegularExpression; Boost.Regex) or any
// look-behind (Qt 6.4's JavaScript engine), yet ECMAScript allows it.
//
// It is a backtracking matcher with an explicit stack (no recursion while
// matching, so long texts cannot overflow the call stack) and a work budget,
// so a pattern that backtracks catastrophically ends with an error instead of
// running forever.
class EcmaRegex {
 public:
  // Bounds on one search. Steps are matcher instructions, characters scanned
  // by repetitions and backtracks; a search may take
  // baseSteps + stepsPerChar * text length of them. Entries are saved
  // backtracking positions and undo records, the search's memory.
  struct Limits {
    // About a second of matching, beyond what a linear scan of the text needs.
    std::uint64_t baseSteps = 250'000'000;
    std::uint64_t stepsPerChar = 50;
    // At most a few hundred MiB.
    std::size_t maxEntries = 5'000'000;
  };

  struct Match {
    QString text;            // the searched text (shared, not copied)
    QList<qsizetype> spans;  // start, end per group; group 0 is the whole match; -1 when unset

    qsizetype start(int group = 0) const { return spans.at(2 * group); }
    qsizetype end(int group = 0) const { return spans.at(2 * group + 1); }
    // False for a group that did not take part in the match.
    bool hasGroup(int group) const { return start(group) >= 0 && end(group) >= 0; }
    // The group's text; empty when it did not take part (see hasGroup).
    QString captured(int group = 0) const;
  };

  // Throws AppError("Invalid regular expression: /<pattern>/m: <reason>").
  explicit EcmaRegex(const QString& pattern);
  ~EcmaRegex();
  EcmaRegex(EcmaRegex&&) noexcept;
  EcmaRegex& operator=(EcmaRegex&&) noexcept;

  const QString& pattern() const;
  // Number of capture groups, named ones included.
  int captureCount() const;
  // The number of the group with that name, or -1.
  int groupIndex(const QString& name) const;

  // The first match starting at or after `from`, or none. Throws AppError when
  // the search exceeds its limits.
  std::optional<Match> firstMatch(const QString& text, qsizetype from = 0) const;
  std::optional<Match> firstMatch(const QString& text, qsizetype from, const Limits& limits) const;

 private:
  std::unique_ptr<regex::Program> m_program;
};

}  // namespace vantrell
