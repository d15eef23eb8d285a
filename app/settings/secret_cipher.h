#pragma once

#include "core/provider.h"

#include <QByteArray>
#include <QString>

namespace vantrell {

class PreferencesStore;

// Makes and reads the "ENC:" form of secret node settings (passwords, API keys):
// "ENC:" + Base64(16-byte IV + AES-256-CTR ciphertext of the PKCS#7-padded
// UTF-8 text). The key is the preference "secretFieldKey" (32 ASCII
// characters), so exported workflows open only where that key is the same.
class CryptoUtils {
 public:
  static inline const QString kPrefix = QStringLiteral("ENC:");
  static inline const QString kKeyPreference = QStringLiteral("secretFieldKey");

  // key: exactly 32 bytes.
  explicit CryptoUtils(QByteArray key);

  // The key kept in the preferences; made from the secure random source and
  // stored (and flushed) the first time it is needed.
  static QByteArray keyFromPreferences(PreferencesStore& store);

  // "" and texts already in the "ENC:" form are returned unchanged.
  QString encrypt(const QString& text) const;
  // Texts without the prefix are returned unchanged. Damaged values, or
  // values made with another key, raise an AppError.
  QString decrypt(const QString& text) const;

 private:
  QByteArray m_key;
};

// The window's CryptoUtils, keyed from its preferences store.
extern const Provider<CryptoUtils> cryptoProvider;

}  // namespace vantrell
