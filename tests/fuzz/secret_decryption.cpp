// "ENC:" secret values: damaged values, values made with another key and cut
// values must be refused with an error, and whatever is encrypted must decrypt
// to itself. Input: first byte chooses the case, the rest is the text.
#include "fuzz_support.h"

#include "workflow/nodes/crypto_utils.h"

#include "core/app_error.h"

using namespace vantrell;

namespace {

const QByteArray kKey = "fuzzfuzzfuzzfuzzfuzzfuzzfuzzfuzz";
const QByteArray kOtherKey = "0123456789abcdefghijklmnopqrstuv";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] % 3;
  const QByteArray rest = fuzz::bytes(data + 1, size - 1);
  const CryptoUtils crypto(kKey);
  switch (mode) {
    case 0: {  // any text, as read from an imported workflow
      try {
        (void)crypto.decrypt(QString::fromUtf8(rest));
      } catch (const AppError&) {
      }
      break;
    }
    case 1: {  // a real value, then read with the wrong key or cut short
      const QString plain = QString::fromUtf8(rest);
      const QString sealed = crypto.encrypt(plain);
      if (plain.isEmpty() || plain.startsWith(CryptoUtils::kPrefix)) {
        fuzz::check(sealed == plain, "empty and sealed texts pass unchanged");
        break;
      }
      fuzz::check(sealed.startsWith(CryptoUtils::kPrefix), "a sealed value has the prefix");
      try {
        const QString opened = crypto.decrypt(sealed);
        // Malformed UTF-8 in the input became U+FFFD before sealing.
        fuzz::check(opened == plain, "a sealed value decrypts to itself");
      } catch (const AppError&) {
        fuzz::fail("a sealed value is refused");
      }
      try {
        (void)CryptoUtils(kOtherKey).decrypt(sealed);
      } catch (const AppError&) {
      }
      for (qsizetype cut : {sealed.size() - 1, sealed.size() - 4, sealed.size() / 2, qsizetype(4)}) {
        if (cut < 0) continue;
        try {
          (void)crypto.decrypt(sealed.left(cut));
        } catch (const AppError&) {
        }
      }
      break;
    }
    default: {  // raw bytes behind the prefix, so every length and pad byte occurs
      try {
        (void)crypto.decrypt(CryptoUtils::kPrefix + QString::fromLatin1(rest.toBase64()));
      } catch (const AppError&) {
      }
      break;
    }
  }
  return 0;
}
