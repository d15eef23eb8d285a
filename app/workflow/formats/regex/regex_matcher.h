#pragma once

#include "ecma_regex.h"
#include "regex_program.h"

#include <QString>

#include <vector>

namespace vantrell::regex {

// Runs a program over one text: a backtracking matcher with an explicit stack
// of saved alternatives and a trail of register changes to undo on return to
// one. Every step counts against the search's limits.
class RegexMatcher {
 public:
  // The text must outlive the matcher.
  RegexMatcher(const Program& prog, const QString& text, const EcmaRegex::Limits& limits);

  // Runs the program from `start`; on success the captures are in registers().
  // Throws AppError when the search exceeds its limits.
  bool run(qsizetype start);

  const std::vector<qsizetype>& registers() const { return m_regs; }

 private:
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

  // Inline, defined in the .cpp (their only user), so that the compiler folds
  // them into run()'s loop: out of line, matching takes half as long again.
  // The two large ones would stay out of line without being forced.
  inline void tick(quint64 n);
  inline void checkMemory();
  inline void push(const Choice& choice);
  inline void setReg(int reg, qsizetype value);
  inline void undo(size_t trailSize);
  template <typename Pred>
  bool step(bool backward, qsizetype& pos, Pred matches) const;
  inline bool matchesOne(const Instr& in, char16_t c) const;
  inline bool backref(const Instr& in, qsizetype& pos);
  [[gnu::always_inline]] inline bool singleRepeat(const Instr& in, int pc, qsizetype& pos);
  [[gnu::always_inline]] inline bool backtrack(int& pc, qsizetype& pos);

  const Program& m_prog;
  const char16_t* m_text;
  qsizetype m_len;
  const EcmaRegex::Limits& m_limits;
  quint64 m_stepBudget;
  quint64 m_steps = 0;
  std::vector<qsizetype> m_regs;
  std::vector<Choice> m_stack;
  std::vector<TrailEntry> m_trail;
};

}  // namespace vantrell::regex
