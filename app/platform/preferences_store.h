#pragma once

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vantrell {

// The key-value preferences store with typed values. The file is an INI file
// in the user's config folder; INI keeps no types, so the typed getters convert
// and treat a value that does not convert as missing.
class PreferencesStore {
 public:
  explicit PreferencesStore(const QString& filePath);

  // The store at its usual place: <config>/Vantrell/preferences.ini.
  static QString defaultPath();
  // Opens the store; the file is read here, off the caller's first access.
  static QCoro::Task<std::shared_ptr<PreferencesStore>> open(const QString& filePath = defaultPath());

  std::optional<QString> getString(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  bool contains(const QString& key) const;

  // Writes land in memory at once and on disk with the next flush; Qt also
  // flushes on its own shortly after a change.
  void setString(const QString& key, const QString& value);
  void setInt(const QString& key, qint64 value);
  void setDouble(const QString& key, double value);
  void setBool(const QString& key, bool value);
  void remove(const QString& key);

  // Writes pending changes to disk (atomically: a crash leaves the old or the
  // new file). Throws AppError when the file cannot be written.
  void flush();

  QString filePath() const;

 private:
  std::unique_ptr<QSettings> m_settings;
};

}  // namespace vantrell
