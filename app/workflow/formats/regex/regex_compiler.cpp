/*
 * Walks the syntax tree recursively and appends instructions to the program in the order the
 * matcher should meet them. A direction flag is passed down the recursion, so the same kinds of
 * node yield left-to-right or right-to-left code. Targets that lie ahead are not known when a
 * branch is emitted; they are filled in by index once the code in between is in place. Slot, loop
 * and look numbers written here are the ones the matcher turns into registers.
 */
#include "regex_compiler.h"

namespace vantrell::regex {

RegexCompiler::RegexCompiler(Program& program) : m_prog(program) {}

// Slots 0 and 1 hold the whole match. EcmaRegex::firstMatch inspects code[1], so exactly one
// instruction must come before the body.
void RegexCompiler::compileRoot(const Node& root) {
  append({Op::Save, false, true, false, 0});
  compile(root, false);
  append({Op::Save, false, true, false, 1});
  append({Op::Match});
}

int RegexCompiler::append(Instr in) {
  m_prog.code.push_back(in);
  return int(m_prog.code.size()) - 1;
}
int RegexCompiler::here() const { return int(m_prog.code.size()); }

void RegexCompiler::compile(const Node& node, bool backward) {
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
      // For a|b|c starting at index 1: Split to 4, a, Jump to 8, Split to 7, b, Jump to 8, c.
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
      // The direction comes from the assertion itself, so a look-ahead inside a look-behind still
      // runs left to right.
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

void RegexCompiler::compileRepeat(const Node& node, bool backward) {
  // Zero repetitions never run the atom.
  if (node.max == 0) return;
  const Node& atom = *node.children.front();
  // An atom of one character has a fixed width and no groups, so a single instruction can do the
  // whole loop without registers.
  if (atom.kind == NodeKind::Char || atom.kind == NodeKind::Set) {
    Instr in{Op::SingleRepeat};
    in.backward = backward;
    in.greedy = node.greedy;
    // A character is never negative, so -1 in a tells matchesOne to use the set in b.
    in.a = atom.kind == NodeKind::Char ? int(atom.ch) : -1;
    in.b = atom.kind == NodeKind::Set ? atom.set : -1;
    in.c = node.min;
    in.d = node.max;
    append(in);
    return;
  }
  // For (?:ab)+ starting at index 1: LoopInit, Loop at 2, LoopEnter, a, b, LoopTail back to 2.
  // Loop's exit is then 7.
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

}  // namespace vantrell::regex
