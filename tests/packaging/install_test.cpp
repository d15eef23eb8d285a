/*
 * Installs the build tree with "cmake --install" and inspects the result with real tools:
 * validators, readelf, ldd and the installed CLI itself. Each child process goes through run(),
 * which waits for it and returns its exit code and both output streams. The InstallTest cases
 * share one install that is moved before they read it, so a leftover absolute path shows up as a
 * broken lookup. ServiceUnitTest makes an install of its own and leaves it in place, since the
 * unit holds an absolute path.
 */
#include "test_env.h"
#include "wait_until.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An exitCode of -1 stands for a program that did not start, did not finish in time or did not
// exit normally, so comparing with 0 covers those cases too.
struct Finished {
  int exitCode = -1;
  QString out;
  QString err;
};

Finished run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  // On a failed start or after five minutes (300000 ms) err carries Qt's error text instead of the
  // child's output. Returning destroys p, which kills a child that is still running.
  if (!p.waitForStarted(vantrell::test::kHangGuardMs) || !p.waitForFinished(300000)) return {-1, {}, p.errorString()};
  // QProcess's exit code means something only after a normal exit, so a crash becomes -1; what the
  // child printed before it is kept.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardOutput()),
          QString::fromLocal8Bit(p.readAllStandardError())};
}

const QString kId = QStringLiteral(VANTRELL_APP_ID);

// Paths a relocatable install must never reach back into.
bool pointsIntoTheTrees(const QString& path) {
  // The slash at the end of the first two prefixes stops the match at a folder boundary: with a
  // tree at /w/src, /w/src/a matches and /w/src2/a does not.
  return path.startsWith(QStringLiteral(VANTRELL_SOURCE_DIR "/")) || path.startsWith(QStringLiteral(VANTRELL_BUILD_DIR "/")) ||
         path.startsWith(QStringLiteral(VANTRELL_LLAMA_BINS_DIR));
}

// One install for the whole suite: it copies some 40 MB, and every test only
// reads it. It is installed under one name and then moved, so anything the
// install step wrote as an absolute path would point at nothing.
class InstallTest : public testing::Test {
 protected:
  // GoogleTest calls this once, before the suite's first test. A failed install or move leaves
  // s_prefix empty, which SetUp() turns into a failure of each test.
  static void SetUpTestSuite() {
    const QString root = vantrell::test::freshDir(QStringLiteral("install"));
    const QString first = root + QStringLiteral("/first");
    const Finished install = run(QStringLiteral(VANTRELL_CMAKE),
                            {QStringLiteral("--install"), QStringLiteral(VANTRELL_BUILD_DIR), QStringLiteral("--prefix"), first});
    // Stored before the exit code is checked, so that SetUp() can print it when the install
    // failed.
    s_installLog = install.out + install.err;
    if (install.exitCode != 0) return;
    s_prefix = root + QStringLiteral("/moved/prefix");
    // The rename does not create missing parent folders, so the target's parent has to exist
    // first.
    QDir().mkpath(root + QStringLiteral("/moved"));
    if (!QDir().rename(first, s_prefix)) s_prefix.clear();
  }

  // A fatal failure here keeps the test body from running, so at() is not used there with an empty
  // prefix.
  void SetUp() override { ASSERT_FALSE(s_prefix.isEmpty()) << s_installLog.toStdString(); }

  static QString at(const QString& relative) { return s_prefix + QLatin1Char('/') + relative; }

  // The two programs plus the files directly in lib/vantrell whose names end in ".so"; subfolders
  // are not searched, and a name such as libx.so.1 does not match.
  static QStringList elfFiles() {
    QStringList files{at(QStringLiteral("bin/vantrell")), at(QStringLiteral("bin/vantrell-cli"))};
    QDirIterator it(at(QStringLiteral("lib/vantrell")), {QStringLiteral("*.so")}, QDir::Files);
    while (it.hasNext()) files << it.next();
    return files;
  }

  // Static because GoogleTest builds a new fixture object for each test. Empty means there is no
  // usable install.
  static inline QString s_prefix;
  static inline QString s_installLog;
};

TEST_F(InstallTest, DesktopEntryIconAndMetainfoLandWhereTheDesktopLooksAndValidate) {
  const QString desktop = at(QStringLiteral("share/applications/") + kId + QStringLiteral(".desktop"));
  const QString metainfo = at(QStringLiteral("share/metainfo/") + kId + QStringLiteral(".metainfo.xml"));
  const QString svg = at(QStringLiteral("share/icons/hicolor/scalable/apps/") + kId + QStringLiteral(".svg"));
  for (const QString& file : {desktop, metainfo, svg}) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();

  const Finished entry = run(QStringLiteral("desktop-file-validate"), {desktop});
  EXPECT_EQ(entry.exitCode, 0) << (entry.out + entry.err).toStdString();
  EXPECT_EQ(entry.out + entry.err, QString()) << "warnings count too";
  // With --no-net the result does not depend on reaching the URLs in the metainfo.
  const Finished appstream = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
  EXPECT_EQ(appstream.exitCode, 0) << (appstream.out + appstream.err).toStdString();

  // One id everywhere: the entry names the icon, the metainfo the entry.
  QSettings entryFile(desktop, QSettings::IniFormat);
  EXPECT_EQ(entryFile.value(QStringLiteral("Desktop Entry/Icon")).toString(), kId);
  // A bare program name is looked up on the PATH, so the entry holds no prefix that a move could
  // break.
  EXPECT_EQ(entryFile.value(QStringLiteral("Desktop Entry/Exec")).toString(), QStringLiteral("vantrell"));
  QFile meta(metainfo);
  ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
  const QString xml = QString::fromUtf8(meta.readAll());
  EXPECT_TRUE(xml.contains(QStringLiteral("<id>") + kId + QStringLiteral("</id>")));
  // The search text starts at the ">" that closes the opening tag, so the tag's attributes do not
  // matter.
  EXPECT_TRUE(xml.contains(QStringLiteral(">") + kId + QStringLiteral(".desktop</launchable>")));

  // QImage reads SVG through Qt's SVG image plugin, so this also fails where that plugin is
  // absent.
  EXPECT_FALSE(QImage(svg).isNull());
  for (int size : {16, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    // arg() fills both %1 places, so 16 gives hicolor/16x16/apps/.
    const QImage png(at(QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(size) + kId + QStringLiteral(".png")));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(size, size));
    EXPECT_TRUE(png.hasAlphaChannel());
    // Drawn, not empty: the centre lies on the tile.
    EXPECT_EQ(png.pixelColor(size / 2, size / 2).alpha(), 255);
  }
}

TEST_F(InstallTest, ProgramsLinkOnlyToLibrariesBesideThemselves) {
  EXPECT_TRUE(QFile::exists(at(QStringLiteral("share/vantrell/model_kits.json"))));
  EXPECT_FALSE(QFile::exists(at(QStringLiteral("lib/vantrell/llama-addon.node"))));

  for (const QString& file : elfFiles()) {
    SCOPED_TRACE(file.toStdString());
    const Finished dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), file});
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err.toStdString();
    // Matches both spellings readelf prints, "Library runpath: [...]" and "Library rpath: [...]",
    // and captures the colon-separated list. "[$ORIGIN/a:$ORIGIN/b]" is checked as two entries; a
    // file without such a line passes.
    static const QRegularExpression path(QStringLiteral(R"(\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[([^\]]*)\])"));
    for (const auto& m : path.globalMatch(dynamic.out))
      for (const QString& entry : m.captured(1).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        EXPECT_TRUE(entry.startsWith(QStringLiteral("$ORIGIN"))) << entry.toStdString();

    const Finished ldd = run(QStringLiteral("ldd"), {file});
    ASSERT_EQ(ldd.exitCode, 0) << ldd.err.toStdString();
    EXPECT_FALSE(ldd.out.contains(QStringLiteral("not found"))) << ldd.out.toStdString();
    // From "libx.so => /p/libx.so (0x7f...)" this captures /p/libx.so. Lines without an arrow are
    // passed over.
    static const QRegularExpression resolved(QStringLiteral(R"(=>\s+(\S+))"));
    for (const auto& m : resolved.globalMatch(ldd.out)) {
      const QString lib = m.captured(1);
      EXPECT_FALSE(pointsIntoTheTrees(lib)) << lib.toStdString();
      const QString name = QFileInfo(lib).fileName();
      // Libraries with other names, such as the system's, may lie anywhere outside the trees.
      if (name.startsWith(QStringLiteral("libvantrell")) || name.startsWith(QStringLiteral("libllama")) ||
          name.startsWith(QStringLiteral("libggml"))) {
        // Both sides are resolved first, because a path found through $ORIGIN can read
        // bin/../lib/vantrell and still mean the same folder.
        EXPECT_EQ(QFileInfo(lib).canonicalPath(), QFileInfo(at(QStringLiteral("lib/vantrell"))).canonicalFilePath())
            << lib.toStdString();
      }
    }
  }
}

TEST_F(InstallTest, TheMovedCliRunsAModelWithTheInstalledBackends) {
  const Finished version = run(at(QStringLiteral("bin/vantrell-cli")), {QStringLiteral("--version")});
  EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
  EXPECT_TRUE(version.out.startsWith(QStringLiteral("vantrell-cli "))) << version.out.toStdString();

  // The loader names every library it initialises, the CPU backend that
  // llama.cpp opens at run time included.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Makes glibc's loader report its work on stderr, which is why embed.err is parsed below while
  // embed.out stays the program's own output. ldd would not show libraries opened at run time.
  env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
  const Finished embed = run(at(QStringLiteral("bin/vantrell-cli")),
                        {QStringLiteral("embed"), QStringLiteral("--model"), QStringLiteral(VANTRELL_TINY_EMBED_PATH),
                         QStringLiteral("a moved install")},
                        env);
  ASSERT_EQ(embed.exitCode, 0) << embed.err.right(4000).toStdString();
  EXPECT_FALSE(embed.out.isEmpty());

  static const QRegularExpression init(QStringLiteral(R"(calling init: (\S+))"));
  QStringList loaded;
  for (const auto& m : init.globalMatch(embed.err)) loaded << m.captured(1);
  // With an empty list the loop below would pass without checking anything.
  ASSERT_FALSE(loaded.isEmpty()) << "LD_DEBUG reported nothing";
  for (const QString& lib : loaded) EXPECT_FALSE(pointsIntoTheTrees(lib)) << lib.toStdString();
  const QString ours = QFileInfo(at(QStringLiteral("lib/vantrell"))).canonicalFilePath();
  // Needed beside the folder check in the loop, which says nothing when no such library was
  // loaded.
  bool backendLoaded = false;
  for (const QString& lib : loaded)
    if (QFileInfo(lib).fileName().startsWith(QStringLiteral("libggml-cpu-"))) {
      backendLoaded = true;
      EXPECT_EQ(QFileInfo(lib).canonicalPath(), ours) << lib.toStdString();
    }
  EXPECT_TRUE(backendLoaded) << loaded.join(QLatin1Char('\n')).toStdString();
}

// The automation's user unit names the vantrell-cli of the prefix the install
// was given (the configured one is another), and systemd accepts it. Installed
// without moving: the unit's absolute ExecStart has to find the program.
TEST(ServiceUnitTest, TheUnitStartsTheInstalledCliAndPassesSystemdsCheck) {
  const QString root = vantrell::test::freshDir(QStringLiteral("install-unit"));
  const QString prefix = root + QStringLiteral("/prefix");
  const Finished install = run(QStringLiteral(VANTRELL_CMAKE),
                               {QStringLiteral("--install"), QStringLiteral(VANTRELL_BUILD_DIR), QStringLiteral("--prefix"), prefix});
  ASSERT_EQ(install.exitCode, 0) << (install.out + install.err).toStdString();
  const QString unit = prefix + QStringLiteral("/share/systemd/user/vantrell-automate.service");

  const QString cli = prefix + QStringLiteral("/bin/vantrell-cli");
  QFile raw(unit);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly)) << unit.toStdString();
  const QStringList lines = QString::fromUtf8(raw.readAll()).split(QLatin1Char('\n'));
  // Compares whole lines, so extra text on the line fails. For the prefix /t/prefix it expects
  // ExecStart="/t/prefix/bin/vantrell-cli" automate --wait-for-lock.
  EXPECT_TRUE(lines.contains(QStringLiteral("ExecStart=\"%1\" automate --wait-for-lock").arg(cli)))
      << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("Type=notify")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Restart=on-failure")));
  EXPECT_TRUE(lines.contains(QStringLiteral("WantedBy=default.target")));

  // The program the unit names is there and takes the option it is given.
  const Finished help = run(cli, {QStringLiteral("automate"), QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
  EXPECT_TRUE(help.out.contains(QStringLiteral("--wait-for-lock"))) << help.out.toStdString();

  // Placed after the checks that need no systemd, so those still run and count where the tool is
  // absent.
  if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
    GTEST_SKIP() << "systemd-analyze is not installed here: the unit file was not verified by systemd";
  // A user manager's check needs a runtime folder of its own; a short path,
  // as the sockets of the units it loads beside ours are named below it.
  QTemporaryDir runtimeDir(QDir::tempPath() + QStringLiteral("/rt-XXXXXX"));
  ASSERT_TRUE(runtimeDir.isValid());
  const QString runtime = runtimeDir.path();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Set for the child only. The folder is removed when runtimeDir goes out of scope, after the
  // check has finished.
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  const Finished verify = run(QStringLiteral("systemd-analyze"), {QStringLiteral("--user"), QStringLiteral("verify"), unit}, env);
  EXPECT_EQ(verify.exitCode, 0) << (verify.out + verify.err).toStdString();
  EXPECT_EQ((verify.out + verify.err).toStdString(), "") << "warnings count too";
}

}  // namespace
