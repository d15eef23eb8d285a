#pragma once

#include <QString>

namespace vantrell {

// What the chat screen shows of the exchange under way: a status text or the
// answer received so far while generating; empty otherwise.
struct ChatGenerationState {
  bool isGenerating = false;
  QString responseText;
  // An answer is under way and stop() would end it where it stands (not while
  // a document is attached, nor once a stop was asked for).
  bool canStop = false;

  bool operator==(const ChatGenerationState&) const = default;
};

}  // namespace vantrell
