/*
 * Wraps one QSettings object on an INI file, which the getters, setters and flush() all go
 * through. open() creates the folder, builds the store and rejects a file that does not parse; the
 * constructor alone does neither. Getters return nullopt for an absent key, and setters change the
 * in-memory copy until a sync.
 */
#include "preferences_store.h"

#include "core/app_error.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vantrell {

PreferencesStore::PreferencesStore(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {
  m_settings->setAtomicSyncRequired(true);
}

QString PreferencesStore::defaultPath() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return config + QStringLiteral("/Vantrell/preferences.ini");
}

QCoro::Task<std::shared_ptr<PreferencesStore>> PreferencesStore::open(const QString& filePath) {
  QDir().mkpath(QFileInfo(filePath).absolutePath());
  auto store = std::make_shared<PreferencesStore>(filePath);
  // The constructor has parsed the file by now, so status() already knows about bad syntax. A file
  // that does not exist yet is no format error and gives an empty store. The exception is kept in
  // the task and reaches the caller when it awaits.
  if (store->m_settings->status() == QSettings::FormatError)
    throw AppError(QStringLiteral("The preferences file is damaged: ") + filePath);
  co_return store;
}

std::optional<QString> PreferencesStore::getString(const QString& key) const {
  // Without this check an absent key would come back as an empty string, the same as a stored
  // empty text.
  if (!m_settings->contains(key)) return std::nullopt;
  return m_settings->value(key).toString();
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
  if (!m_settings->contains(key)) return std::nullopt;
  bool ok = false;
  const qint64 v = m_settings->value(key).toLongLong(&ok);
  // For text such as "abc" toLongLong() returns 0, which must not pass for a stored number.
  if (!ok) return std::nullopt;
  return v;
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const {
  if (!m_settings->contains(key)) return std::nullopt;
  bool ok = false;
  const double v = m_settings->value(key).toDouble(&ok);
  if (!ok) return std::nullopt;
  return v;
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
  if (!m_settings->contains(key)) return std::nullopt;
  // A value from setBool() may still be a bool in memory while one read from the file is text;
  // toString() brings both to "true" or "false". " TRUE " gives true, "yes" gives nullopt.
  const QString text = m_settings->value(key).toString().trimmed().toLower();
  if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
  if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
  return std::nullopt;
}

bool PreferencesStore::contains(const QString& key) const { return m_settings->contains(key); }

void PreferencesStore::setString(const QString& key, const QString& value) { m_settings->setValue(key, value); }
void PreferencesStore::setInt(const QString& key, qint64 value) { m_settings->setValue(key, value); }
void PreferencesStore::setDouble(const QString& key, double value) { m_settings->setValue(key, value); }
void PreferencesStore::setBool(const QString& key, bool value) { m_settings->setValue(key, value); }
void PreferencesStore::remove(const QString& key) { m_settings->remove(key); }

void PreferencesStore::flush() {
  m_settings->sync();
  // sync() returns nothing, so a failed write shows only in the status afterwards.
  if (m_settings->status() == QSettings::AccessError)
    throw AppError(QStringLiteral("Could not write the preferences file ") + m_settings->fileName());
}

QString PreferencesStore::filePath() const { return m_settings->fileName(); }

}  // namespace vantrell
