#pragma once

#include "regex_node.h"
#include "regex_program.h"

namespace vantrell::regex {

// Turns the syntax tree into the matcher's instructions, appended to the
// program. Look-behind bodies are compiled to run right to left.
class RegexCompiler {
 public:
  explicit RegexCompiler(Program& program);

  void compileRoot(const Node& root);

 private:
  int append(Instr in);
  int here() const;
  void compile(const Node& node, bool backward);
  void compileRepeat(const Node& node, bool backward);

  Program& m_prog;
};

}  // namespace vantrell::regex
