#pragma once

#include <QString>

namespace vantrell::test {

// Points HOME, the XDG folders and so the documents directory and the
// preferences at a fresh temporary folder. Called once by the test main before
// Qt starts, so no test touches the real user's files. The folder is removed
// when the process ends, unless VANTRELL_KEEP_TEST_DIRS is set (it is then
// named on standard error, to look at what a test left).
void isolateEnvironment();

// The temporary root chosen by isolateEnvironment().
QString isolatedRoot();

// A new, empty folder below the isolated root, for one test's files.
QString freshDir(const QString& hint = QStringLiteral("t"));

}  // namespace vantrell::test
