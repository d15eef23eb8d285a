#pragma once

#include "test_env.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace vantrell::test {

// The bytes of a file; `unreadable` when it cannot be read (a test that
// expects bytes then sees that the file is missing rather than empty).
inline QByteArray readFile(const QString& path, const QByteArray& unreadable = QByteArray("<missing>")) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : unreadable;
}

// Writes content as the whole file at path (its folder must exist); false
// when it could not.
inline bool writeFile(const QString& path, const QByteArray& content) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// A file of content named name in a new folder of its own; its path.
inline QString freshFile(const QString& name, const QByteArray& content) {
  const QString path = freshDir() + QLatin1Char('/') + name;
  writeFile(path, content);
  return path;
}

}  // namespace vantrell::test
