#pragma once

// Helpers shared by the fuzz targets. A target is built twice: as a libFuzzer
// program (scripts/fuzz) and, in the ordinary build, into the corpus replay
// test, which calls it once per committed corpus file.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vantrell::fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The input cut at its first NUL byte: (before, after). Without a NUL the
// whole input is the first part and the second is empty.
inline std::pair<QByteArray, QByteArray> splitAtNul(const QByteArray& input) {
  const qsizetype nul = input.indexOf('\0');
  if (nul < 0) return {input, QByteArray()};
  return {input.left(nul), input.mid(nul + 1)};
}

// A broken promise of the code under test: libFuzzer keeps the input as a
// crash, the replay test fails.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

inline void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

}  // namespace vantrell::fuzz
