#include "connector_support.h"

#include "crypto_utils.h"

#include "core/app_error.h"
#include "core/service_container.h"
#include "platform/preferences_store.h"

#include <openssl/crypto.h>

namespace vantrell {

QString secretSetting(const WorkflowNode& node, ServiceContainer* services, const QString& key) {
  const QString stored = nodeSetting(node, key).value_or(QString());
  if (!stored.startsWith(CryptoUtils::kPrefix)) return stored;
  if (services) return services->read(cryptoProvider)->decrypt(stored);
  // Without a window (the command-line runner): the installation's key as
  // the window keeps it, read and never made here, since a key made now
  // could not open a value encrypted before.
  const PreferencesStore store(PreferencesStore::defaultPath());
  const QString storedKey = store.getString(CryptoUtils::kKeyPreference).value_or(QString());
  if (storedKey.isEmpty())
    throw AppError(QStringLiteral("The encrypted setting '%1' cannot be read: this installation has no secret key.")
                       .arg(key));
  return CryptoUtils(storedKey.toUtf8()).decrypt(stored);
}

void releaseThreadTlsState() { OPENSSL_thread_stop(); }

int portSetting(const WorkflowNode& node, const QString& key, int fallback) {
  const auto text = nodeSetting(node, key);
  if (!text) return fallback;
  bool ok = false;
  const int value = text->toInt(&ok, 10);
  return ok ? value : fallback;
}

}  // namespace vantrell
