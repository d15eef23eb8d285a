#include "workflow/nodes/crypto_utils.h"

#include "test_env.h"

#include "core/app_error.h"
#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "settings/settings_providers.h"

#include <QFile>
#include <gtest/gtest.h>

#include <openssl/evp.h>

using namespace vantrell;

namespace {

const QByteArray kKey = "0123456789abcdefghijklmnopqrstuv";

TEST(CryptoUtilsTest, PassThroughCases) {
  CryptoUtils c(kKey);
  EXPECT_EQ(c.encrypt(""), "");
  EXPECT_EQ(c.encrypt("ENC:already"), "ENC:already");
  EXPECT_EQ(c.decrypt("plain password"), "plain password");
  EXPECT_EQ(c.decrypt(""), "");
}

TEST(CryptoUtilsTest, RoundTripsAndLengths) {
  CryptoUtils c(kKey);
  struct Case {
    QString text;
    int base64Chars;  // 16 IV bytes + padded ciphertext
  };
  const Case cases[] = {
      {"hunter", 44},                                   // 6 bytes -> 16
      {"12345", 44},                                    // the usual 5-byte password
      {"exactly sixteen!", 64},                         // 16 bytes -> 32 (a whole padding block)
      {"thirty-two bytes of password!!!!", 88},         // 32 -> 48
      {QString::fromUtf8("Pässwörd 🔑 ünïcödé"), 64},   // 26 UTF-8 bytes -> 32
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text.toStdString());
    const QString a = c.encrypt(k.text);
    const QString b = c.encrypt(k.text);
    ASSERT_TRUE(a.startsWith("ENC:"));
    EXPECT_EQ(a.size() - 4, k.base64Chars);
    EXPECT_NE(a, b);  // fresh IV every time
    EXPECT_EQ(c.decrypt(a), k.text);
    EXPECT_EQ(c.decrypt(b), k.text);
  }
}

// The form is plain AES-256-CTR over the PKCS#7-padded text with the IV as
// the first counter block: an independent OpenSSL decryption must agree.
TEST(CryptoUtilsTest, FormatIsAesCtrWithIvPrefixAndPkcs7) {
  CryptoUtils c(kKey);
  const QByteArray raw = QByteArray::fromBase64(c.encrypt("abc").mid(4).toLatin1());
  ASSERT_EQ(raw.size(), 32);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, reinterpret_cast<const unsigned char*>(kKey.constData()),
                     reinterpret_cast<const unsigned char*>(raw.constData()));
  unsigned char out[32];
  int len = 0;
  EVP_DecryptUpdate(ctx, out, &len, reinterpret_cast<const unsigned char*>(raw.constData()) + 16, 16);
  EVP_CIPHER_CTX_free(ctx);
  ASSERT_EQ(len, 16);
  EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), 3), "abc");
  for (int i = 3; i < 16; ++i) EXPECT_EQ(out[i], 13);
}

TEST(CryptoUtilsTest, DamagedOrForeignValuesRaise) {
  CryptoUtils c(kKey);
  CryptoUtils other("vutsrqponmlkjihgfedcba9876543210");
  const QString good = c.encrypt("secret");
  const QString cases[] = {
      "ENC:%%%not base64%%%",
      "ENC:" + QString::fromLatin1(QByteArray(16, 'x').toBase64()),  // IV only
      "ENC:" + QString::fromLatin1(QByteArray(40, 'x').toBase64()),  // not whole blocks
      good.left(good.size() - 8),                                     // truncated
  };
  for (const QString& bad : cases) {
    SCOPED_TRACE(bad.toStdString());
    EXPECT_THROW(c.decrypt(bad), AppError);
  }
  // Another key almost always leaves broken padding; over many values at
  // least most must be refused rather than returned as garbage.
  int refused = 0;
  for (int i = 0; i < 50; ++i) {
    try {
      other.decrypt(c.encrypt(QStringLiteral("secret %1").arg(i)));
    } catch (const AppError&) {
      ++refused;
    }
  }
  EXPECT_GE(refused, 45);
}

// Values are stored as standard Base64 with its "=" padding. Every other
// spelling, even one a lenient decoder reads as the same bytes, is refused as
// not Base64 rather than decrypted.
TEST(CryptoUtilsTest, OnlyThePaddedStandardBase64FormIsRead) {
  CryptoUtils c(kKey);
  const QString onePad = c.encrypt("secret");                             // 32 bytes
  const QString twoPads = c.encrypt("thirty-two bytes of password!!!!");  // 64 bytes
  const QString noPad = c.encrypt("exactly sixteen!");                    // 48 bytes
  ASSERT_TRUE(onePad.endsWith("=") && !onePad.endsWith("=="));
  ASSERT_TRUE(twoPads.endsWith("=="));
  ASSERT_FALSE(noPad.endsWith("="));
  EXPECT_EQ(c.decrypt(onePad), "secret");
  EXPECT_EQ(c.decrypt(twoPads), "thirty-two bytes of password!!!!");
  EXPECT_EQ(c.decrypt(noPad), "exactly sixteen!");

  // The character before "=" carries two bits beyond the data; setting one
  // spells the same bytes differently.
  const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  QString strayBits = onePad;
  const qsizetype last = strayBits.size() - 2;
  strayBits[last] = alphabet[alphabet.indexOf(strayBits[last]) ^ 1];
  ASSERT_EQ(QByteArray::fromBase64(strayBits.mid(4).toLatin1()), QByteArray::fromBase64(onePad.mid(4).toLatin1()));

  const struct {
    const char* what;
    QString value;
  } cases[] = {
      {"padding dropped", onePad.chopped(1)},
      {"both pads dropped", twoPads.chopped(2)},
      {"one of two pads dropped", twoPads.chopped(1)},
      {"a pad too many", onePad + "="},
      {"padding where none belongs", noPad + "=="},
      {"stray bits before the padding", strayBits},
      {"a line break inside", onePad.left(24) + "\n" + onePad.mid(24)},
      {"a space at the end", noPad + " "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    try {
      c.decrypt(k.value);
      ADD_FAILURE() << "read " << k.value.toStdString();
    } catch (const AppError& e) {
      EXPECT_EQ(e.message(), "Encrypted value is not valid Base64.");
    }
  }
}

TEST(CryptoUtilsTest, KeyIsMadeOnceStoredAndReused) {
  const QString path = test::freshDir() + "/preferences.ini";
  PreferencesStore store(path);
  const QByteArray key = CryptoUtils::keyFromPreferences(store);
  EXPECT_EQ(key.size(), 32);
  for (char ch : key) EXPECT_TRUE(QChar(ch).isLetterOrNumber());
  EXPECT_EQ(CryptoUtils::keyFromPreferences(store), key);

  // On disk at once: a copy of the file (a new start) has the same key.
  const QString copy = test::freshDir() + "/preferences.ini";
  ASSERT_TRUE(QFile::copy(path, copy));
  PreferencesStore restarted(copy);
  EXPECT_EQ(CryptoUtils::keyFromPreferences(restarted), key);

  PreferencesStore fresh(test::freshDir() + "/preferences.ini");
  EXPECT_NE(CryptoUtils::keyFromPreferences(fresh), key);

  // Through the container: values written in one run read back in the next.
  auto shared = std::make_shared<PreferencesStore>(copy);
  QString encrypted;
  {
    ServiceContainer c;
    c.preset(settingsPreferencesProvider, shared);
    encrypted = c.read(cryptoProvider)->encrypt("pw");
  }
  ServiceContainer c2;
  c2.preset(settingsPreferencesProvider, shared);
  EXPECT_EQ(c2.read(cryptoProvider)->decrypt(encrypted), "pw");
  EXPECT_EQ(CryptoUtils(key).decrypt(encrypted), "pw");
}

TEST(CryptoUtilsTest, KeyMustBe32Bytes) {
  EXPECT_THROW(CryptoUtils("short"), AppError);
}

}  // namespace
