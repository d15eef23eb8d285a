/*
 * Supplies the fixed choices of the settings drop-downs and cuts paths down to file names. Each
 * list is built on its first call and handed out by reference, so callers share one copy.
 */
#include "settings_choices.h"

namespace vantrell::settings_choices {

const QList<std::pair<QString, qint64>>& contextWindows() {
  static const QList<std::pair<QString, qint64>> entries = [] {
    QList<std::pair<QString, qint64>> list;
    // Gives eight entries, 2048, 4096 and so on; the <= keeps 16384 in.
    for (qint64 tokens = 2048; tokens <= 16384; tokens += 2048) list.append({QString::number(tokens), tokens});
    return list;
  }();
  return entries;
}

const QList<std::pair<QString, qint64>>& vectorDimensions() {
  static const QList<std::pair<QString, qint64>> entries = {
      {QStringLiteral("384 (e.g. BGE-Micro, MiniLM)"), 384},
      {QStringLiteral("512"), 512},
      {QStringLiteral("768 (e.g. Nomic-Embed)"), 768},
      {QStringLiteral("1024 (e.g. BGE-Large)"), 1024},
  };
  return entries;
}

const QList<std::pair<QString, QString>>& dictationLanguages() {
  static const QList<std::pair<QString, QString>> entries = {
      {QStringLiteral("Deutsch"), QStringLiteral("de_DE")},
      {QStringLiteral("English (US)"), QStringLiteral("en_US")},
      {QStringLiteral("English (UK)"), QStringLiteral("en_GB")},
      {QStringLiteral("Español"), QStringLiteral("es_ES")},
      {QStringLiteral("Français"), QStringLiteral("fr_FR")},
  };
  return entries;
}

// Without a slash lastIndexOf() gives -1, so mid(0) returns the whole text: "a/b.gguf" and
// "b.gguf" both give "b.gguf".
QString fileName(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace vantrell::settings_choices
