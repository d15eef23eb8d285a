#include "test_env.h"

#include <QDir>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vantrell::test {
namespace {
QString g_root;
pid_t g_owner = 0;

namespace fs = std::filesystem;

// A test that makes a folder read-only to provoke a write failure and stops
// before giving the rights back leaves a folder that a process other than
// root can empty only after taking them back.
void makeRemovable(const fs::path& dir) {
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type;
    if (it->symlink_status(type).type() == fs::file_type::directory) makeRemovable(it->path());
  }
}

void removeRoot() {
  // A child forked without exec (none of ours, but a library's) must not
  // take the parent's folder with it.
  if (g_root.isEmpty() || getpid() != g_owner) return;
  if (qEnvironmentVariableIsSet("VANTRELL_KEEP_TEST_DIRS")) {
    std::fprintf(stderr, "test files kept in %s\n", qPrintable(g_root));
    return;
  }
  const fs::path root = g_root.toStdString();
  makeRemovable(root);
  std::error_code ec;
  fs::remove_all(root, ec);
  if (ec) std::fprintf(stderr, "could not remove %s: %s\n", qPrintable(g_root), ec.message().c_str());
}
}  // namespace

void isolateEnvironment() {
  std::string tmpl = (QDir::tempPath() + QStringLiteral("/vantrell-test-XXXXXX")).toStdString();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  g_root = QString::fromStdString(tmpl);
  g_owner = getpid();
  // At exit rather than at the end of main: it runs after the statics made
  // during the tests (thread pools, the application's globals) are gone, and
  // also when a test ends the process with exit().
  std::atexit(removeRoot);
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
