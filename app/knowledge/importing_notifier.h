#pragma once

#include "core/notifier.h"

namespace vantrell {

// "An import is running": true while at least one import is under way. A
// count, not a flag, so that the first of two overlapping imports to finish
// does not report the other one as done.
class ImportingNotifier : public StateNotifier<bool> {
 public:
  ImportingNotifier() : StateNotifier<bool>(false) {}

  void begin() {
    if (m_running++ == 0) setState(true);
  }
  void end() {
    if (m_running == 0) return;
    if (--m_running == 0) setState(false);
  }

 private:
  int m_running = 0;
};

}  // namespace vantrell
