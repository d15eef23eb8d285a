#include "preferences_store.h"

#include "runner_lock.h"
#include "whole_file.h"

#include "core/app_error.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QSettings>
#include <QStandardPaths>
#include <QtDebug>

namespace vantrell {
namespace {

// How long a flush waits for another process's flush of the same file.
constexpr int kLockWaitMs = 10000;

constexpr char kHexUpper[] = "0123456789ABCDEF";

struct FileValues {
  QMap<QString, QVariant> values;
  bool damaged = false;
};

// The file as QSettings reads it. A QSettings object that is never written
// to never writes the file.
FileValues readValues(const QString& path) {
  const QSettings settings(path, QSettings::IniFormat);
  FileValues read;
  read.damaged = settings.status() == QSettings::FormatError;
  for (const QString& key : settings.allKeys()) read.values.insert(key, settings.value(key));
  return read;
}

// The writing below follows QSettings' own INI writer rule for rule, so that
// QSettings reads back exactly what was stored.

// A key: "/" as "\", letters, digits and "_-." as they are, every other
// character as %XX or %UXXXX.
void appendKey(const QString& key, QByteArray& out) {
  for (const QChar c : key) {
    char16_t ch = c.unicode();
    if (ch == u'/') {
      out += '\\';
    } else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') || ch == u'_' ||
               ch == u'-' || ch == u'.') {
      out += char(ch);
    } else if (ch <= 0xFF) {
      out += '%';
      out += kHexUpper[ch / 16];
      out += kHexUpper[ch % 16];
    } else {
      out += "%U";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHexUpper[(ch >> shift) & 0xF];
    }
  }
}

// A value as one text: plain for texts, numbers and truth values (an "@" at
// the start doubled, since "@" starts the typed forms), the typed forms for
// the rest.
QString valueText(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::UnknownType:
      return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
      const QByteArray bytes = value.toByteArray();
      return QStringLiteral("@ByteArray(") + QLatin1StringView(bytes) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
      QString text = value.toString();
      if (text.contains(QChar::Null)) return QStringLiteral("@String(") + text + QLatin1Char(')');
      if (text.startsWith(QLatin1Char('@'))) text.prepend(QLatin1Char('@'));
      return text;
    }
    default: {
      const bool dateTime = value.metaType().id() == QMetaType::QDateTime;
      QByteArray bytes;
      {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        stream << value;
      }
      return (dateTime ? QStringLiteral("@DateTime(") : QStringLiteral("@Variant(")) + QLatin1StringView(bytes) +
             QLatin1Char(')');
    }
  }
}

// One text in the file's escaping: control characters escaped, UTF-8 for
// the rest (the byte forms escape every byte above ASCII instead), quoted
// when it holds ";", "," or "=" or begins or ends with a space.
void appendEscaped(const QString& text, QByteArray& out) {
  const bool utf8 = !(text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant(")));
  const qsizetype start = out.size();
  bool needsQuotes = false;
  // After a \x escape a hexadecimal digit would be read as part of it.
  bool escapeNextIfHex = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t ch = text.at(i).unicode();
    if (ch == u';' || ch == u',' || ch == u'=') needsQuotes = true;
    if (escapeNextIfHex &&
        ((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F'))) {
      out += "\\x" + QByteArray::number(ch, 16);
      continue;
    }
    escapeNextIfHex = false;
    switch (ch) {
      case u'\0':
        out += "\\0";
        escapeNextIfHex = true;
        break;
      case u'\a':
        out += "\\a";
        break;
      case u'\b':
        out += "\\b";
        break;
      case u'\f':
        out += "\\f";
        break;
      case u'\n':
        out += "\\n";
        break;
      case u'\r':
        out += "\\r";
        break;
      case u'\t':
        out += "\\t";
        break;
      case u'\v':
        out += "\\v";
        break;
      case u'"':
      case u'\\':
        out += '\\';
        out += char(ch);
        break;
      default:
        if (ch <= 0x1F || (ch >= 0x7F && !utf8)) {
          out += "\\x" + QByteArray::number(ch, 16);
          escapeNextIfHex = true;
        } else if (utf8 && ch >= 0x80) {
          // A surrogate pair is encoded as the one character it stands for.
          const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
          const qsizetype length = pair ? 2 : 1;
          out += text.mid(i, length).toUtf8();
          i += length - 1;
        } else {
          out += char(ch);
        }
    }
  }
  if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
    out.insert(start, '"');
    out += '"';
  }
}

void appendValue(const QVariant& value, QByteArray& out) {
  const int type = value.metaType().id();
  // A one-element list is written (and read back) as its element's @Variant.
  if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
      out += "@Invalid()";
      return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
      if (i != 0) out += ", ";
      appendEscaped(valueText(items.at(i)), out);
    }
    return;
  }
  appendEscaped(valueText(value), out);
}

}  // namespace

PreferencesStore::PreferencesStore(const QString& filePath)
    : m_path(QFileInfo(filePath).absoluteFilePath()), m_flushContext(std::make_unique<QObject>()) {
  FileValues read = readValues(m_path);
  m_values = std::move(read.values);
  m_damaged = read.damaged;
}

PreferencesStore::~PreferencesStore() {
  try {
    flush();
  } catch (const std::exception& e) {
    qWarning().noquote() << "The preferences could not be written:" << errorText(e);
  }
}

QString PreferencesStore::defaultPath() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return config + QStringLiteral("/Vantrell/preferences.ini");
}

QCoro::Task<std::shared_ptr<PreferencesStore>> PreferencesStore::open(const QString& filePath) {
  QDir().mkpath(QFileInfo(filePath).absolutePath());
  auto store = std::make_shared<PreferencesStore>(filePath);
  if (store->m_damaged) throw AppError(QStringLiteral("The preferences file is damaged: ") + filePath);
  co_return store;
}

std::optional<QString> PreferencesStore::getString(const QString& key) const {
  if (!m_values.contains(key)) return std::nullopt;
  return m_values.value(key).toString();
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
  if (!m_values.contains(key)) return std::nullopt;
  bool ok = false;
  const qint64 v = m_values.value(key).toLongLong(&ok);
  if (!ok) return std::nullopt;
  return v;
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const {
  if (!m_values.contains(key)) return std::nullopt;
  bool ok = false;
  const double v = m_values.value(key).toDouble(&ok);
  if (!ok) return std::nullopt;
  return v;
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
  if (!m_values.contains(key)) return std::nullopt;
  const QString text = m_values.value(key).toString().trimmed().toLower();
  if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
  if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
  return std::nullopt;
}

bool PreferencesStore::contains(const QString& key) const { return m_values.contains(key); }

void PreferencesStore::setString(const QString& key, const QString& value) { change(key, QVariant(value)); }
void PreferencesStore::setInt(const QString& key, qint64 value) { change(key, QVariant(value)); }
void PreferencesStore::setDouble(const QString& key, double value) { change(key, QVariant(value)); }
void PreferencesStore::setBool(const QString& key, bool value) { change(key, QVariant(value)); }
void PreferencesStore::remove(const QString& key) { change(key, std::nullopt); }

void PreferencesStore::change(const QString& key, std::optional<QVariant> value) {
  if (value)
    m_values.insert(key, *value);
  else
    m_values.remove(key);
  m_pending.insert(key, std::move(value));
  scheduleFlush();
}

void PreferencesStore::scheduleFlush() {
  if (m_flushScheduled) return;
  m_flushScheduled = true;
  // Dropped with the context when the store ends first; the destructor
  // flushes then.
  QMetaObject::invokeMethod(
      m_flushContext.get(),
      [this] {
        m_flushScheduled = false;
        try {
          flush();
        } catch (const std::exception& e) {
          // Kept pending: the next flush (at exit at the latest) tries again.
          qWarning().noquote() << "The preferences could not be written:" << errorText(e);
        }
      },
      Qt::QueuedConnection);
}

void PreferencesStore::flush() {
  if (m_pending.isEmpty()) return;
  QDir().mkpath(QFileInfo(m_path).absolutePath());
  // Read, merged and written by one process at a time, so that neither loses
  // the other's keys.
  const RunnerLock lock = RunnerLock::claimWithin(m_path + QStringLiteral(".lock"), kLockWaitMs);
  if (!lock.isHeld())
    throw AppError(
        QStringLiteral("Could not write the preferences file %1: another process keeps it locked.").arg(m_path));
  FileValues onDisk = readValues(m_path);
  // A file that does not parse gives no keys to keep: what this store read
  // before stands in for it.
  QMap<QString, QVariant> merged = onDisk.damaged ? m_values : std::move(onDisk.values);
  for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
    if (it.value())
      merged.insert(it.key(), *it.value());
    else
      merged.remove(it.key());
  }
  if (const std::optional<QString> error = writeWholeFile(m_path, iniText(merged))) throw AppError(*error);
  m_values = std::move(merged);
  m_pending.clear();
  m_damaged = false;
}

QString PreferencesStore::filePath() const { return m_path; }

QByteArray PreferencesStore::iniText(const QMap<QString, QVariant>& values) {
  // Sections by the key's first segment, as QSettings groups them; keys
  // without one go under [General].
  QMap<QString, QMap<QString, QVariant>> sections;
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
    if (slash < 0)
      sections[QString()].insert(it.key(), it.value());
    else
      sections[it.key().left(slash)].insert(it.key().mid(slash + 1), it.value());
  }
  QByteArray out;
  bool first = true;
  for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
    QByteArray name;
    appendKey(section.key(), name);
    if (name.isEmpty())
      name = "[General]";
    else if (name.compare("general", Qt::CaseInsensitive) == 0)
      name = "[%General]";
    else
      name = '[' + name + ']';
    if (!first) out += '\n';
    first = false;
    out += name + '\n';
    for (auto it = section.value().cbegin(); it != section.value().cend(); ++it) {
      appendKey(it.key(), out);
      out += '=';
      appendValue(it.value(), out);
      out += '\n';
    }
  }
  return out;
}

}  // namespace vantrell
