#pragma once

#include <QString>

namespace vantrell {

// What the chat screen shows of the exchange under way: a status text or the
// answer received so far while generating; empty otherwise.
struct ChatGenerationState {
  bool isGenerating = false;
  QString responseText;

  bool operator==(const ChatGenerationState&) const = default;
};

}  // namespace vantrell
