#pragma once

#include <QTest>

#include <utility>

namespace vantrell::test {

// How long a test waits for something before it calls the wait a hang. The
// suite runs on shared, busy machines where models load, SQLite commits and
// processes start many times slower than on an idle one; this bound only turns
// a hang into a failure and says nothing about how fast anything should be.
inline constexpr int kHangGuardMs = 120000;

// Runs the event loop until `done` holds; false when it still does not after
// `ms`, which callers leave at the hang guard.
template <typename Pred>
[[nodiscard]] bool waitUntil(Pred done, int ms = kHangGuardMs) {
  return QTest::qWaitFor(std::move(done), ms);
}

// Runs the event loop for a while, to show that something does NOT happen.
// A busy machine gets less done in the pause, so a check after it can only
// miss a fault there, never report one that is not.
inline void letTimePass(int ms) { QTest::qWait(ms); }

}  // namespace vantrell::test
