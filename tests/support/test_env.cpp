#include "test_env.h"

#include <QDir>
#include <QUuid>

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vantrell::test {
namespace {
QString g_root;
}

void isolateEnvironment() {
  std::string tmpl = (QDir::tempPath() + QStringLiteral("/vantrell-test-XXXXXX")).toStdString();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  g_root = QString::fromStdString(tmpl);
  const auto set = [](const char* name, const QString& sub) {
    const QString path = g_root + sub;
    QDir().mkpath(path);
    setenv(name, path.toUtf8().constData(), 1);
  };
  set("HOME", QStringLiteral("/home"));
  set("XDG_CONFIG_HOME", QStringLiteral("/home/.config"));
  set("XDG_DATA_HOME", QStringLiteral("/home/.local/share"));
  set("XDG_CACHE_HOME", QStringLiteral("/home/.cache"));
  set("XDG_RUNTIME_DIR", QStringLiteral("/runtime"));
  QDir().mkpath(g_root + QStringLiteral("/home/Documents"));
  chmod((g_root + QStringLiteral("/runtime")).toUtf8().constData(), 0700);
}

QString isolatedRoot() { return g_root; }

QString freshDir(const QString& hint) {
  const QString path = g_root + QStringLiteral("/") + hint + QStringLiteral("-") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces);
  QDir().mkpath(path);
  return path;
}

}  // namespace vantrell::test
