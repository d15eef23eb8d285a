/*
 * Compiles a pattern once into a program, then searches texts with it by trying one start position
 * after another. The constructor parses the pattern into a tree and compiles that tree. firstMatch
 * runs a matcher over the finished program and copies the capture registers into a Match.
 */
#include "ecma_regex.h"

#include "regex_compiler.h"
#include "regex_matcher.h"
#include "regex_parser.h"
#include "regex_program.h"

#include <algorithm>

namespace vantrell {

using regex::Instr;
using regex::Op;
using regex::Program;

QString EcmaRegex::Match::captured(int group) const {
  if (!hasGroup(group)) return {};
  return text.mid(start(group), end(group) - start(group));
}

EcmaRegex::EcmaRegex(const QString& pattern) : m_program(std::make_unique<Program>()) {
  m_program->pattern = pattern;
  regex::RegexParser parser(m_program->pattern, m_program->sets);
  const regex::NodePtr root = parser.parse(m_program->names, m_program->groupCount);
  regex::RegexCompiler(*m_program).compileRoot(*root);
}

// Defaulted here, where Program is a complete type, because unique_ptr's destructor needs that. A
// moved-from object holds no program, so it may be assigned to or destroyed but not searched with.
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
  // One matcher serves all start positions, so the step budget covers the whole search, not one
  // attempt.
  regex::RegexMatcher matcher(prog, text, limits);
  // A pattern that starts with a plain character can only match where that
  // character occurs (code[0] is the Save of the whole match).
  const Instr& first = prog.code[1];
  const bool literalStart = first.op == Op::Char && !first.backward;
  for (qsizetype start = std::max<qsizetype>(from, 0); start <= text.size(); ++start) {
    if (literalStart) {
      // For /b/ on "aab" this goes from 0 straight to 2.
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
