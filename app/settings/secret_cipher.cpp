/*
 * Seals secret texts for storage and opens them again with one key kept in the preferences.
 * Encrypting pads the text, draws a new IV and puts it in front of the ciphertext; decrypting
 * checks the stored form, splits the IV off and runs the same cipher before it checks and removes
 * the padding. Failures on the way are thrown as AppError, so a caller gets either a text or an
 * exception.
 */
#include "secret_cipher.h"

#include "core/app_error.h"
#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "platform/secure_random.h"
#include "settings_providers.h"

#include <openssl/evp.h>

#include <memory>

namespace vantrell {

namespace {

constexpr int kBlock = 16;
constexpr int kKeyBytes = 32;

// CTR is symmetric: the same transform encrypts and decrypts.
QByteArray aes256Ctr(const QByteArray& key, const QByteArray& iv, const QByteArray& input) {
  // The smart pointer frees the context on the throwing paths too.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) throw AppError(QStringLiteral("The cipher could not be created."));
  const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
  const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
  // OpenSSL gets bare pointers and reads 32 key bytes and 16 IV bytes whatever the arrays hold, so
  // callers must pass exactly those sizes.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, k, v) != 1)
    throw AppError(QStringLiteral("The cipher could not be initialised."));
  // One spare block leaves room for the most the cipher calls may write; the resize below cuts the
  // result to the bytes really produced.
  QByteArray out(input.size() + kBlock, Qt::Uninitialized);
  int len = 0, tail = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_EncryptUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(input.constData()),
                        static_cast<int>(input.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + len, &tail) != 1)
    throw AppError(QStringLiteral("The cipher failed."));
  out.resize(len + tail);
  return out;
}

}  // namespace

CryptoUtils::CryptoUtils(QByteArray key) : m_key(std::move(key)) {
  if (m_key.size() != kKeyBytes)
    throw AppError(QStringLiteral("The secret field key must be 32 bytes long, not %1.").arg(m_key.size()));
}

QByteArray CryptoUtils::keyFromPreferences(PreferencesStore& store) {
  const QString stored = store.getString(kKeyPreference).value_or(QString());
  // A stored key is returned at whatever length it has; the constructor is what refuses one that
  // is not 32 bytes. Making a new key here instead would leave existing sealed values unreadable.
  if (!stored.isEmpty()) return stored.toUtf8();
  const QString key = secureRandomAlphanumeric(kKeyBytes);
  store.setString(kKeyPreference, key);
  // Values encrypted with a key that never reached the disk could not be
  // read after a restart.
  store.flush();
  return key.toUtf8();
}

QString CryptoUtils::encrypt(const QString& text) const {
  if (text.isEmpty() || text.startsWith(kPrefix)) return text;
  QByteArray plain = text.toUtf8();
  // Padding is always added, 1 to 16 bytes, each holding the pad length. A 5-byte text gets 11
  // bytes of value 11; a 16-byte text gets a whole extra block, so the last byte can always be
  // read as the length.
  const int pad = kBlock - static_cast<int>(plain.size() % kBlock);
  plain.append(QByteArray(pad, static_cast<char>(pad)));
  // A new IV for each call is essential in CTR mode: the same key and IV would repeat the key
  // stream. It also makes equal texts give different sealed values.
  const QByteArray iv = secureRandomBytes(kBlock);
  return kPrefix + QString::fromLatin1((iv + aes256Ctr(m_key, iv, plain)).toBase64());
}

QString CryptoUtils::decrypt(const QString& text) const {
  if (!text.startsWith(kPrefix)) return text;
  const QByteArray encoded = text.mid(kPrefix.size()).toLatin1();
  const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
  // Qt also takes forms we never write (no "=" padding, stray bits in the
  // last character): a value that is not exactly the stored form was not made
  // here, so it is refused before it can decrypt to something.
  if (!decoded || decoded.decoded.toBase64() != encoded)
    throw AppError(QStringLiteral("Encrypted value is not valid Base64."));
  const QByteArray& bytes = *decoded;
  // The shortest valid value is 32 bytes, the IV plus one padded block. This also guarantees that
  // the decrypted text is not empty when its last byte is read below.
  if (bytes.size() < 2 * kBlock || (bytes.size() - kBlock) % kBlock != 0)
    throw AppError(QStringLiteral("Encrypted value has an invalid length."));
  QByteArray plain = aes256Ctr(m_key, bytes.left(kBlock), bytes.mid(kBlock));
  const int pad = static_cast<unsigned char>(plain.back());
  // The range check comes first so that the loop cannot run past the start of the smallest text,
  // which is 16 bytes.
  bool padOk = pad >= 1 && pad <= kBlock;
  for (int i = 0; padOk && i < pad; ++i) padOk = static_cast<unsigned char>(plain[plain.size() - 1 - i]) == pad;
  if (!padOk) throw AppError(QStringLiteral("Encrypted value could not be decrypted (wrong key or damaged)."));
  plain.chop(pad);
  return QString::fromUtf8(plain);
}

const Provider<CryptoUtils> cryptoProvider("cryptoProvider", [](Ref& ref) {
  return std::make_shared<CryptoUtils>(CryptoUtils::keyFromPreferences(*ref.read(settingsPreferencesProvider)));
});

}  // namespace vantrell
