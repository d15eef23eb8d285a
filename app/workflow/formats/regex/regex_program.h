#pragma once

#include "char_set.h"
#include "regex_node.h"

#include <QHash>
#include <QString>

#include <vector>

namespace vantrell::regex {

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
  SingleRepeat,  // a: code unit or -1, b: set index, c: min, d: max (or kInfinite); repeats one character matcher
  LoopInit,    // a: loop register
  Loop,        // a: loop register, c: min, d: max (or kInfinite), b: exit target; body follows a LoopEnter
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

// A compiled pattern.
struct Program {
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

}  // namespace vantrell::regex
