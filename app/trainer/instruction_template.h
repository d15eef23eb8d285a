#pragma once

#include <QList>
#include <QString>

namespace vantrell {

// An instruction the dataset builder offers for its prompt.
struct InstructionTemplate {
  QString key;
  QString label;
  QString text;

  // "q_a", "summaries", "extraction", in the order offered.
  static const QList<InstructionTemplate>& all();
};

}  // namespace vantrell
