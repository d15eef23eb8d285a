/*
 * Interprets a compiled program against a text, keeping the position, the program counter and a
 * set of registers for captures, loops and assertions. Where the program could go two ways, run()
 * takes one and pushes the other on a stack, together with the current length of the trail. When
 * an instruction fails, backtrack() cuts the trail back to that length, which restores the
 * registers, and resumes at the newest saved choice. The match is over when the program reaches
 * Match, or has failed when the stack is empty.
 */
#include "regex_matcher.h"

#include "core/app_error.h"

#include <algorithm>

namespace vantrell::regex {

namespace {

bool isLineTerminator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

bool isWordChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

}  // namespace

// With the default limits a text of 1000 characters gets 250,000,000 + 50 * 1000 = 250,050,000
// steps.
RegexMatcher::RegexMatcher(const Program& prog, const QString& text, const EcmaRegex::Limits& limits)
    : m_prog(prog),
      m_text(reinterpret_cast<const char16_t*>(text.constData())),
      m_len(text.size()),
      m_limits(limits),
      m_stepBudget(limits.baseSteps + limits.stepsPerChar * quint64(text.size())),
      m_regs(size_t(prog.registerCount()), -1) {}

bool RegexMatcher::run(qsizetype start) {
  // Only captures need clearing: LoopInit, LoopEnter and Look write the other registers before
  // they are read. m_steps is kept, so repeated runs share one budget.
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
        // On failure pos is unchanged and the advanced pc does no harm, since backtrack() replaces
        // both or ends the run.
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
        // The later alternative is saved and the earlier one tried first, which gives the leftmost
        // alternative priority.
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
        // Below the minimum there is no choice to save, and at the maximum the only way is out. In
        // between, greedy enters the atom and saves the exit, and lazy does the reverse.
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
        // For (?:(a)|b)* on "ab" the second repetition clears slots 2 and 3, so group 1 ends up
        // unset. Slots already at -1 are skipped to save trail entries.
        for (int slot = 2 * in.c; slot < 2 * in.d; ++slot)
          if (m_regs[size_t(slot)] != -1) setReg(slot, -1);
        ++pc;
        break;
      }
      case Op::LoopTail: {
        // A repetition beyond the minimum that matched nothing fails.
        const qsizetype k = m_regs[size_t(m_prog.loopCountReg(in.a))];
        // For (a*)* on "b" the first repetition has k = 1, a minimum of 0 and no progress, so it
        // fails. The exit saved by Loop is then taken with group 1 unset. Without this test the
        // loop would never end.
        ok = !(k > in.c && pos == m_regs[size_t(m_prog.loopStartReg(in.a))]);
        pc = in.b;
        break;
      }
      case Op::Look:
        // Remembers where the barrier will sit on the stack. No undo record is needed, as the same
        // Look cannot run again before its LookEnd has read the value.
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
        // Copied, because the resize destroys the entry.
        const Choice b = m_stack[barrier];
        m_stack.resize(barrier);
        if (b.kind == ChoiceKind::LookBarrier) {
          // The trail is left as it is, so going back to a choice older than the assertion still
          // undoes the captures made in it.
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

inline void RegexMatcher::tick(quint64 n) {
  m_steps += n;
  if (m_steps > m_stepBudget)
    throw AppError(QStringLiteral("The regular expression gave up after %1 steps: it backtracks too much on this text")
                       .arg(m_steps));
}

inline void RegexMatcher::checkMemory() {
  if (m_stack.size() + m_trail.size() > m_limits.maxEntries)
    throw AppError(
        QStringLiteral("The regular expression gave up: it needs more than %1 backtracking entries on this text")
            .arg(m_limits.maxEntries));
}

inline void RegexMatcher::push(const Choice& choice) {
  m_stack.push_back(choice);
  checkMemory();
}

// Registers only need undo records while there is something to return to.
inline void RegexMatcher::setReg(int reg, qsizetype value) {
  qsizetype& r = m_regs[size_t(reg)];
  if (!m_stack.empty()) {
    m_trail.push_back({reg, r});
    checkMemory();
  }
  r = value;
}

inline void RegexMatcher::undo(size_t trailSize) {
  // Newest first, so a register changed twice gets its oldest value back: after -1, 0, 3 the
  // records restore 0 and then -1.
  while (m_trail.size() > trailSize) {
    const TrailEntry& e = m_trail.back();
    m_regs[size_t(e.reg)] = e.old;
    m_trail.pop_back();
  }
}

template <typename Pred>
bool RegexMatcher::step(bool backward, qsizetype& pos, Pred matches) const {
  // pos lies between characters, so the one to read backward is at pos - 1.
  if (backward) {
    if (pos <= 0 || !matches(m_text[pos - 1])) return false;
    --pos;
  } else {
    if (pos >= m_len || !matches(m_text[pos])) return false;
    ++pos;
  }
  return true;
}

inline bool RegexMatcher::matchesOne(const Instr& in, char16_t c) const {
  return in.a >= 0 ? c == char16_t(in.a) : m_prog.sets[size_t(in.b)].contains(c);
}

inline bool RegexMatcher::backref(const Instr& in, qsizetype& pos) {
  const qsizetype s = m_regs[size_t(2 * in.a)], e = m_regs[size_t(2 * in.a + 1)];
  if (s < 0 || e < 0) return true;  // an unset group matches the empty text
  const qsizetype n = e - s;
  // The comparison costs as many steps as the group is long, so long back-references cannot escape
  // the budget.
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
inline bool RegexMatcher::singleRepeat(const Instr& in, int pc, qsizetype& pos) {
  const qsizetype dir = in.backward ? -1 : 1;
  // Clamping to the room left keeps the scan inside the text without a bounds test per character.
  const qsizetype room = in.backward ? pos : m_len - pos;
  const qsizetype max = in.d == kInfinite ? room : std::min<qsizetype>(room, in.d);
  if (in.c > max) return false;
  qsizetype count = 0;
  const qsizetype want = in.greedy ? max : in.c;
  while (count < want && matchesOne(in, m_text[in.backward ? pos - count - 1 : pos + count])) ++count;
  tick(quint64(count));
  if (count < in.c) return false;
  // Must be computed before pos moves. A greedy repeat may give characters back down to this
  // position but not beyond.
  const qsizetype minPos = pos + dir * in.c;
  pos += dir * count;
  if (in.greedy) {
    // For a{1,3} on "aaa" this saves the lowest position 1 and the reached position 3.
    // Backtracking then offers 2 and 1.
    if (count > in.c) push({ChoiceKind::GreedyRepeat, pc, minPos, pos, m_trail.size()});
  } else if (in.d == kInfinite || count < in.d) {
    push({ChoiceKind::LazyRepeat, pc, pos, count, m_trail.size()});
  }
  return true;
}

// Resumes at the newest saved alternative; false when none is left.
inline bool RegexMatcher::backtrack(int& pc, qsizetype& pos) {
  for (;;) {
    tick(1);
    if (m_stack.empty()) return false;
    Choice& c = m_stack.back();
    // The registers must be as they were when the choice was saved before it is resumed, whatever
    // its kind.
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
        // Gives back one character. It was matched before, so it needs no new test. The entry
        // stays on the stack until the lowest position has been offered.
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
        // A lazy repeat has not seen the next character yet, so it must be tested here. For
        // a{1,3}? on "aaa" the ends offered are 1, then 2, then 3, where the entry is dropped.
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

}  // namespace vantrell::regex
