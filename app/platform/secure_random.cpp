/*
 * Draws bytes from the kernel and turns them into text by rejection sampling, so the text function
 * inherits the byte function's AppError on failure.
 */
#include "secure_random.h"

#include "core/app_error.h"

#include <cerrno>

#include <sys/random.h>

namespace vantrell {

QByteArray secureRandomBytes(int count) {
  QByteArray out(count, Qt::Uninitialized);
  int filled = 0;
  while (filled < count) {
    // getrandom may deliver fewer bytes than asked, so each turn requests only the rest, placed
    // after what is already filled.
    const ssize_t n = ::getrandom(out.data() + filled, static_cast<size_t>(count - filled), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw AppError(QStringLiteral("The system's secure random source failed."));
    }
    filled += static_cast<int>(n);
  }
  return out;
}

QString secureRandomAlphanumeric(int length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kSize = sizeof kAlphabet - 1;  // 62
  // Bytes of 248 and above are dropped so every character is equally likely.
  constexpr int kLimit = 256 - 256 % kSize;
  QString out;
  out.reserve(length);
  while (out.size() < length) {
    for (const char c : secureRandomBytes(length)) {
      const int v = static_cast<unsigned char>(c);
      // Keeping 248 to 255 would give A to H five byte values each and the other characters four.
      if (v >= kLimit) continue;
      out += QLatin1Char(kAlphabet[v % kSize]);
      // A refill after dropped bytes is again a full batch and could overshoot.
      if (out.size() == length) break;
    }
  }
  return out;
}

}  // namespace vantrell
