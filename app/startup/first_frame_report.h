#pragma once

class QWidget;

namespace vantrell {

// For the start-up benchmark: when VANTRELL_REPORT_FIRST_FRAME is set, the
// first time the window has painted, one line goes to standard error:
// "vantrell-first-frame <CLOCK_MONOTONIC in nanoseconds>". The benchmark
// reads the same clock before it starts the program. Without the variable
// nothing is installed.
void reportFirstFrame(QWidget& window);

}  // namespace vantrell
