/*
 * Holds the ready-made prompt texts, all of which ask for a JSON array of objects with "q" and
 * "a". dataset_reply::appendPairs reads that shape, so a text asking for unknown member names
 * would give pairs of empty strings.
 */
#include "instruction_template.h"

namespace vantrell {

const QList<InstructionTemplate>& InstructionTemplate::all() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const QList<InstructionTemplate> templates = {
      {QStringLiteral("q_a"), QStringLiteral("Template: Q&A Pairs"),
       QStringLiteral("You are an AI trainer. From the following text, create exactly 3 questions and answers on the "
                      "subject matter. Answer EXCLUSIVELY using a JSON array in this format: [{\"q\": \"Question?\", "
                      "\"a\": \"Answer\"}]")},
      {QStringLiteral("summaries"), QStringLiteral("Template: Summary"),
       QStringLiteral("You are an AI trainer. Create two different summaries from the text (one short, one "
                      "detailed). Format: [{\"q\": \"Summarize this text briefly/in detail.\", \"a\": \"Summary.\"}]")},
      {QStringLiteral("extraction"), QStringLiteral("Template: Data Extraction"),
       QStringLiteral("Extract all mentioned persons, places, or numbers from the text. Format: [{\"q\": \"Which "
                      "entities are mentioned here?\", \"a\": \"Persons: X, Places: Y...\"}]")},
  };
  return templates;
}

}  // namespace vantrell
