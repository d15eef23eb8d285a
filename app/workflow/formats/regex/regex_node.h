#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace vantrell::regex {

// The upper bound of a repetition without one.
constexpr int kInfinite = -1;

enum class NodeKind { Empty, Char, Set, Seq, Alt, Group, Backref, NamedBackref, Bol, Eol, WordBoundary, NotWordBoundary, Look, Repeat };

// The syntax tree the parser builds and the compiler turns into a program.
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

}  // namespace vantrell::regex
