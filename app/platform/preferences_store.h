#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QObject;

namespace vantrell {

// The key-value preferences store with typed values. The file is an INI file
// in the user's config folder, in Qt's INI format (QSettings reads it); INI
// keeps no types, so the typed getters convert and treat a value that does
// not convert as missing.
//
// The file is read with QSettings but written here, through writeWholeFile:
// QSettings' own write in Qt 6.4 puts a file in place whose buffered bytes
// never reached the disk (an empty preferences file after a full disk), and
// says nothing. Like QSettings, a write merges: it reads the file again and
// applies only this store's changes, under a lock, so that another process's
// keys written meanwhile stay.
class PreferencesStore {
 public:
  explicit PreferencesStore(const QString& filePath);
  // Writes pending changes, as a last try; a failure is only warned about.
  ~PreferencesStore();
  PreferencesStore(const PreferencesStore&) = delete;
  PreferencesStore& operator=(const PreferencesStore&) = delete;

  // The store at its usual place: <config>/Vantrell/preferences.ini.
  static QString defaultPath();
  // Opens the store; the file is read here, off the caller's first access.
  static QCoro::Task<std::shared_ptr<PreferencesStore>> open(const QString& filePath = defaultPath());

  std::optional<QString> getString(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  bool contains(const QString& key) const;

  // Writes land in memory at once and on disk with the next flush, which
  // also runs on its own at the next turn of the event loop after a change.
  void setString(const QString& key, const QString& value);
  void setInt(const QString& key, qint64 value);
  void setDouble(const QString& key, double value);
  void setBool(const QString& key, bool value);
  void remove(const QString& key);

  // Writes pending changes to disk (atomically: a crash or a full disk
  // leaves the old or the new file). Throws AppError when the file cannot be
  // written; the changes then stay pending for the next flush.
  void flush();

  QString filePath() const;

  // The bytes of an INI file holding `values`, in the form QSettings reads
  // (and writes) them.
  static QByteArray iniText(const QMap<QString, QVariant>& values);

 private:
  void change(const QString& key, std::optional<QVariant> value);
  void scheduleFlush();

  QString m_path;
  bool m_damaged = false;              // the file did not parse when read
  QMap<QString, QVariant> m_values;    // the file as last read, with the changes below
  QMap<QString, std::optional<QVariant>> m_pending;  // changes not yet on disk; nullopt: removed
  std::unique_ptr<QObject> m_flushContext;            // carries the deferred flush
  bool m_flushScheduled = false;
};

}  // namespace vantrell
