// The kit download against a hub mirror (tests/servers/mirror_server.py) that
// misbehaves the way real networks and servers do: each case ends with the
// model identical to its source, or with the exact error, and the part file
// kept (worth resuming) or gone (not the file).

#include "await_task.h"
#include "full_disk.h"
#include "kit_hub.h"
#include "test_env.h"
#include "wait_until.h"

#include "models/kit_file_downloader.h"
#include "models/setup_download_notifier.h"
#include "platform/preferences_store.h"
#include "settings/onboarding_notifier.h"
#include "settings/settings_notifier.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

using namespace vantrell;
using namespace vantrell::test::kit_hub;
using vantrell::test::readFile;

namespace {


// Drives the kit download against a mirror process that runs outside this program and is known
// through a state folder: its port file, the files it serves and its request log. The fixture
// publishes the two source models there, and a test then writes a hub address that carries the
// wanted misbehaviour and a tag. The download runs through the notifier, through the bare
// downloader or through the command line program. Afterwards the models folder, status text,
// settings and tagged log lines are compared with what was expected. The hub address has to be set
// before a download starts, and the tag ties log lines to that run.
QString mirrorState() { return QStringLiteral(VANTRELL_SERVER_STATE) + QStringLiteral("/mirror"); }

QString mirrorBase() {
  return QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(readFile(mirrorState() + "/port").trimmed());
}

// Puts a source file where the mirror serves it. Test programs run side by
// side and share the mirror: the copy appears under its name in one rename.
void publish(const QString& hubPath, const QString& source) {
  // The parts are joined without a separator, so hubPath has to begin with a slash.
  const QString target = mirrorState() + "/files" + hubPath;
  // Sizes alone decide whether the copy is there already. A missing target has size 0 and so gets
  // copied.
  if (QFileInfo(target).size() == QFileInfo(source).size()) return;
  QDir().mkpath(QFileInfo(target).path());
  // The temporary file lies in the target's own folder, which keeps the rename within one file
  // system. The UUID keeps test programs that publish at the same moment off each other's copy.
  const QString temporary = target + "." + QUuid::createUuid().toString(QUuid::WithoutBraces);
  ASSERT_TRUE(QFile::copy(source, temporary));
  // POSIX rename replaces an existing target in one step, whereas QFile::rename refuses when the
  // target exists. If two programs race, the later one puts the same content in place again.
  ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()), 0);
}

// The mirror's log lines of the requests made under a tag.
QStringList requestsTagged(const QString& tag) {
  // The slash after the tag comes from the file path that follows it in the address. It ends the
  // tag, so a longer tag with the same beginning does not match.
  QStringList out;
  for (const QString& line : QString::fromUtf8(readFile(mirrorState() + "/requests.log")).split('\n'))
    if (line.contains("t=" + tag + "/")) out << line;
  return out;
}

// Fixture with its own preferences file and a notifier built on it. Tests that start the command
// line program cannot use these preferences and open the user's store instead.
class KitMirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing mirror shows up as
    // this one message and not as a row of network errors.
    ASSERT_TRUE(QFile::exists(mirrorState() + "/port")) << "the mirror is not running (ctest starts it: server.mirror.start)";
    publish(kLlmPath, VANTRELL_TINY_LLAMA_PATH);
    publish(kEmbedderPath, VANTRELL_TINY_EMBED_PATH);
    // The sources stay in memory as the expected content. Their sizes also give the cut points and
    // byte ranges used below.
    llm = readFile(VANTRELL_TINY_LLAMA_PATH);
    embedder = readFile(VANTRELL_TINY_EMBED_PATH);
    prefs = std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini");
    settings = std::make_shared<SettingsNotifier>(prefs);
    notifier = std::make_unique<SetupDownloadNotifier>(settings, prefs);
    notifier->setRetry(quickRetry());
  }

  // A fresh tag, so that this run's requests and the mirror's memory of
  // them are its own.
  QString useMirror(const QString& options) {
    // Id128 gives hexadecimal digits without braces or dashes, so the first 12 can stand in an
    // address and in a comma-separated option list as they are.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    // With the option lfs the hub address ends in /_/lfs,t=<tag>, without options in /_/t=<tag>.
    // The notifier exists before this call, so the tests rely on it reading the preference when a
    // download starts.
    prefs->setString(SetupDownloadNotifier::kHubKey,
                     mirrorBase() + "/_/" + (options.isEmpty() ? QString() : options + ",") + "t=" + tag);
    return tag;
  }

  QString folder() const { return modelsFolder(); }
  QStringList folderEntries() const { return modelFiles(); }

  QByteArray llm, embedder;
  std::shared_ptr<PreferencesStore> prefs;
  std::shared_ptr<SettingsNotifier> settings;
  std::unique_ptr<SetupDownloadNotifier> notifier;
};

// Runs the same kit once per table row. A row passes when the mirror saw the expected request and
// the outcome matches: both files and the model path on success, or the error text and the state
// of the part file on failure.
TEST_F(KitMirrorTest, EachWayAServerFailsEndsWithTheFileOrTheExactError) {
  struct Case {
    const char* name;
    QString options;
    qint64 partBefore;      // bytes of the language model left from an earlier run; -1 none
    QString error;          // the start of the error after "Exception: "; empty: success
    bool partKept;          // the language model's part file is still there
    // The last column of a log line is the byte range asked for, with a dash for none. A pattern
    // ending in " -$" thus demands a request for the whole file, and "bytes=1000000-$" a resume at
    // that offset.
    QString logged;         // a request the mirror must have seen (a regular expression)
  };
  // Has to be smaller than the language model, or the connection would not break in the middle of
  // the file.
  const qint64 cut = 1'000'000;
  const QString size = QString::number(llm.size());
  // In the html row a good part of 123456 bytes exists beforehand and is gone afterwards, as
  // partKept is false. The short row ends without a transfer error, so it is the check of the
  // model file that refuses it. The drop row alone expects a part to remain, since its bytes are
  // sound and can be continued.
  const QList<Case> cases = {
      {"served plainly", "", -1, "", false, "^GET \\S+Nemotron\\S+ -$"},
      {"a redirect that announces size and SHA-256", "lfs", -1, "", false, "^GET /_cdn/\\S+Nemotron\\S+ -$"},
      {"a content server that takes no HEAD behind the redirect", "lfs,noheadcdn", -1, "", false,
       "^HEAD /_cdn/\\S+Nemotron\\S+ -$"},
      {"cut off once, resumed from the bytes on disk", QStringLiteral("cut=%1").arg(cut), -1, "", false,
       QStringLiteral("^GET \\S+Nemotron\\S+ bytes=%1-$").arg(cut)},
      {"cut off once behind a redirect", QStringLiteral("lfs,cut=%1").arg(cut), -1, "", false,
       QStringLiteral("^GET /_cdn/\\S+Nemotron\\S+ bytes=%1-$").arg(cut)},
      {"a server that ignores Range starts the file again", QStringLiteral("norange,cut=%1").arg(cut), -1, "", false,
       QStringLiteral("^GET \\S+Nemotron\\S+ bytes=%1-$").arg(cut)},
      {"a part left by an earlier run is resumed", "", 123'456, "", false, "^GET \\S+Nemotron\\S+ bytes=123456-$"},
      {"sent slowly", "slow=1", -1, "", false, "^GET \\S+Nemotron\\S+ -$"},
      {"a web page with status 200", "html", 123'456, kLlmName + ": the server sent a web page instead of the file",
       false, "^GET \\S+Nemotron\\S+ bytes=123456-$"},
      {"a wrong SHA-256 on the redirect", "badhash", -1, kLlmName + ": the SHA-256 of what arrived", false,
       "^GET /_cdn/\\S+Nemotron\\S+ -$"},
      {"a wrong size on the redirect", "badsize=1000", -1,
       kLlmName + ": the server announced " + QString::number(llm.size() + 1000) + " bytes but sends a file of " + size,
       false, "^GET /_cdn/\\S+Nemotron\\S+ -$"},
      {"a body cut short at the server", "short=5000000", -1, kLlmName + ": not a usable model file", false,
       "^GET \\S+Nemotron\\S+ -$"},
      {"a connection that breaks for good", QStringLiteral("drop=%1").arg(cut), -1,
       QStringLiteral("The download of %1 broke off after %2 bytes").arg(kLlmName).arg(cut), true,
       QStringLiteral("^GET \\S+Nemotron\\S+ bytes=%1-$").arg(cut)},
      {"a file the mirror does not have", "missing", -1, kLlmName + " is not at the server: it answered 404", false,
       "^HEAD \\S+Nemotron\\S+ -$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture and one folder. Files of an earlier row would otherwise satisfy
    // or spoil the checks of the next.
    QDir(folder()).removeRecursively();
    QDir().mkpath(folder());
    // A successful row leaves its model path in the settings, and a failing row later expects an
    // empty one.
    settings->setModelPath("");
    if (c.partBefore >= 0) {
      QFile part(folder() + "/" + kLlmName + ".part");
      ASSERT_TRUE(part.open(QIODevice::WriteOnly));
      // The part holds the true first bytes of the source, so a resume at 123456 can end in an
      // identical file. The QFile closes at the end of this block, which puts the bytes on disk
      // before the download looks for them.
      part.write(llm.left(c.partBefore));
    }
    const QString tag = useMirror(c.options);

    const bool ok = test::awaitTask(notifier->downloadKit(QStringLiteral("speed")));
    const QString status = notifier->state().currentFile;
    const QStringList log = requestsTagged(tag);
    bool seen = false;
    // The match is not anchored by itself; the patterns bring their own ^ and $. One matching line
    // among the run's requests is enough.
    for (const QString& line : log) seen = seen || QRegularExpression(c.logged).match(line).hasMatch();
    EXPECT_TRUE(seen) << c.logged.toStdString() << " in\n" << log.join('\n').toStdString();
    if (c.error.isEmpty()) {
      EXPECT_TRUE(ok) << status.toStdString();
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole model files, as
      // EXPECT_EQ would.
      EXPECT_TRUE(readFile(folder() + "/" + kLlmName) == llm) << "the language model is its source";
      EXPECT_TRUE(readFile(folder() + "/" + kEmbedderName) == embedder) << "the embedder is its source";
      EXPECT_EQ(folderEntries(), (QStringList{kEmbedderName, kLlmName}));
      EXPECT_EQ(settings->state().modelPath, folder() + "/" + kLlmName);
      continue;
    }
    EXPECT_FALSE(ok);
    // Compared as a prefix, because the text after it may go on with details such as an address or
    // a hash.
    EXPECT_TRUE(status.startsWith("Error during Download: Exception: " + c.error)) << status.toStdString();
    EXPECT_FALSE(QFile::exists(folder() + "/" + kLlmName)) << "nothing under the target name";
    EXPECT_EQ(QFile::exists(folder() + "/" + kLlmName + ".part"), c.partKept);
    EXPECT_EQ(settings->state().modelPath, "");
    // Nothing is fetched for a kit with a file the server lacks.
    if (c.options == "missing")
      for (const QString& line : log) EXPECT_FALSE(line.startsWith("GET")) << line.toStdString();
  }
}

TEST_F(KitMirrorTest, CancelKeepsThePartAndTheSameKitLaterResumesIt) {
  QDir(folder()).removeRecursively();
  // Integer division, repeated below for the byte counts. The mirror's stopping point, the size of
  // the part and the start of the later range must be the same number.
  const QString held = QString::number(llm.size() / 2);
  useMirror("hold=" + held);
  // Starts as true so that the later EXPECT_FALSE shows the coroutine really stored a result.
  bool ok = true;
  bool ended = false;
  // The captures of a coroutine lambda live in the lambda object, not in the coroutine. It
  // therefore needs a name and has to outlive the run; a temporary would leave dangling references
  // after the first suspension.
  auto run = [&]() -> QCoro::Task<void> {
    ok = co_await notifier->downloadKit(QStringLiteral("speed"));
    ended = true;
  };
  QCoro::Task<void> running = run();
  // Waiting for ended as well stops the wait when the download fails early, and the next assertion
  // then prints the status.
  ASSERT_TRUE(test::waitUntil([&] { return notifier->state().bytesDone >= llm.size() / 2 || ended; }));
  ASSERT_TRUE(notifier->state().isDownloading) << notifier->state().currentFile.toStdString();
  notifier->cancel();
  // The result and the part file are read only after the coroutine has finished, not straight
  // after cancel().
  ASSERT_TRUE(test::waitUntil([&] { return ended; }));
  EXPECT_FALSE(ok);
  EXPECT_EQ(notifier->state().currentFile, SetupDownloadNotifier::kCancelledText);
  EXPECT_TRUE(notifier->state().cancelled);
  EXPECT_FALSE(notifier->state().isDownloading);
  EXPECT_EQ(folderEntries(), QStringList{kLlmName + ".part"});
  EXPECT_EQ(QFileInfo(folder() + "/" + kLlmName + ".part").size(), llm.size() / 2);

  // Another start of the program: a new notifier, the same kit.
  notifier = std::make_unique<SetupDownloadNotifier>(settings, prefs);
  // The retry setting belongs to the notifier object, so the replacement needs it again.
  notifier->setRetry(quickRetry());
  // The new tag changes the address of the file, yet the part is still used: it is found by its
  // name in the models folder.
  const QString tag = useMirror("");
  EXPECT_TRUE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed")))) << notifier->state().currentFile.toStdString();
  EXPECT_FALSE(notifier->state().cancelled);
  EXPECT_TRUE(requestsTagged(tag).join('\n').contains("bytes=" + held + "-"));
  EXPECT_TRUE(readFile(folder() + "/" + kLlmName) == llm);
}

TEST_F(KitMirrorTest, AKitThatDoesNotFitFailsBeforeAnyByteIsFetched) {
  // 4 << 20 is 4194304 bytes, less than the kit needs. Where such a disk cannot be mounted the
  // test is skipped.
  test::FullDisk disk(4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal().toStdString();
  QDir(folder()).removeRecursively();
  QDir().mkpath(QFileInfo(folder()).path());
  // Makes the models folder a symbolic link to the small disk, so its free space is what the
  // download finds. The name must be free and its parent must exist, hence the two steps before.
  ASSERT_TRUE(QFile::link(disk.folder("models"), folder()));
  const QString tag = useMirror("lfs");
  EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
  const QString status = notifier->state().currentFile;
  EXPECT_TRUE(status.startsWith("Error during Download: Exception: Not enough free space in " + folder())) << status.toStdString();
  for (const QString& line : requestsTagged(tag)) EXPECT_FALSE(line.startsWith("GET")) << line.toStdString();
  // Removes the link and not what it points to. It has to go before the small disk does, or later
  // tests would find a models folder that leads nowhere.
  QFile::remove(folder());
}

// A disk that fills up while the file comes: the write error is named and
// the bytes written so far stay for a later resume.
TEST_F(KitMirrorTest, AFullDiskDuringTheDownloadIsReportedAndKeepsThePart) {
  test::FullDisk disk(4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal().toStdString();
  const QString part = disk.folder("models") + "/" + kLlmName + ".part";
  // Uses the downloader directly, because downloadKit() refuses a kit that does not fit before it
  // writes anything.
  KitFileDownloader downloader(quickRetry());
  const QString tag = useMirror("");
  // Same shape as the address useMirror() stores, built by hand since no notifier is there to read
  // the preference.
  const QUrl url(mirrorBase() + "/_/t=" + tag + kLlmPath);
  const RemoteFile remote = test::awaitTask(downloader.probe(url, kLlmName));
  EXPECT_EQ(remote.size, llm.size());
  try {
    test::awaitTask(downloader.fetch(remote, part));
    ADD_FAILURE() << "the download fitted";
  } catch (const KitDownloadError& e) {
    EXPECT_EQ(e.kind(), KitDownloadError::Kind::disk);
    EXPECT_TRUE(e.message().startsWith("Cannot write " + part + ": ")) << e.message().toStdString();
    EXPECT_TRUE(e.message().contains("No space left on device")) << e.message().toStdString();
  }
  // Without this check an empty part would pass the next comparison, as the first 0 bytes of the
  // model equal an empty file.
  EXPECT_GT(QFileInfo(part).size(), 0);
  EXPECT_TRUE(readFile(part) == llm.left(QFileInfo(part).size())) << "what was written is the file's start";
}

// The headless download, killed outright once it has reported a byte count,
// then run again: it resumes from what the killed run left and ends with the
// very file.
TEST_F(KitMirrorTest, TheCommandLineDownloadKilledMidwayResumesWhenRunAgain) {
  QDir(folder()).removeRecursively();
  // The command line program reads the user's store, not the fixture's private file, so the hub
  // address has to be written here.
  auto userPrefs = test::awaitTask(PreferencesStore::open());
  // Counterpart of useMirror() for another process. Options bring their own trailing comma, and
  // flush() puts the address on disk before the program starts.
  auto point = [&](const QString& options) {
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    userPrefs->setString(SetupDownloadNotifier::kHubKey, mirrorBase() + "/_/" + options + "t=" + tag);
    userPrefs->flush();
    return tag;
  };
  point("hold=" + QString::number(llm.size() / 2) + ",");

  QProcess first;
  first.setProcessChannelMode(QProcess::SeparateChannels);
  first.start(VANTRELL_CLI, {"models", "download", "speed"});
  ASSERT_TRUE(first.waitForStarted());
  // Output arrives in arbitrary pieces, so it is collected and parsed again from the start each
  // time. A line cut in the middle lacks the closing bracket and does not match yet.
  QByteArray printed;
  qint64 reported = -1;
  static const QRegularExpression line("^(\\d+) % \\((\\d+) of (\\d+) bytes\\)$");
  ASSERT_TRUE(test::waitUntil([&] {
    printed += first.readAllStandardOutput();
    for (const QString& l : QString::fromUtf8(printed).split('\n')) {
      const QRegularExpressionMatch m = line.match(l.trimmed());
      // The language model fills the first 80 percent of the bar and the mirror holds at half of
      // it, so progress stops near 40. A threshold of 35 is reached before that; a higher one than
      // 40 never would be.
      if (m.hasMatch() && m.captured(1).toInt() >= 35) reported = m.captured(2).toLongLong();
    }
    return reported >= 0 || first.state() == QProcess::NotRunning;
  })) << printed.toStdString();
  ASSERT_GE(reported, 0) << "exited early: " << printed.toStdString() << first.readAllStandardError().toStdString();
  ::kill(pid_t(first.processId()), SIGKILL);
  ASSERT_TRUE(first.waitForFinished());
  EXPECT_EQ(first.exitStatus(), QProcess::CrashExit);
  const QString part = folder() + "/" + kLlmName + ".part";
  const qint64 kept = QFileInfo(part).size();
  // SIGKILL leaves the program no chance to flush, so bytes still in its own buffers are lost. A
  // reported count must therefore already have been handed to the system.
  EXPECT_GE(kept, reported) << "what was reported is on disk";
  EXPECT_FALSE(QFile::exists(folder() + "/" + kLlmName));

  const QString tag = point("");
  QProcess second;
  second.start(VANTRELL_CLI, {"models", "download", "speed"});
  ASSERT_TRUE(test::waitUntil([&] { return second.state() == QProcess::NotRunning; }));
  const QString output = QString::fromUtf8(second.readAllStandardOutput());
  EXPECT_EQ(second.exitCode(), 0) << output.toStdString() << second.readAllStandardError().toStdString();
  EXPECT_TRUE(output.contains("Setup successful!")) << output.toStdString();
  // The range has to start at the size found on disk, which may be beyond the last reported count.
  EXPECT_TRUE(requestsTagged(tag).join('\n').contains(QStringLiteral("bytes=%1-").arg(kept)))
      << requestsTagged(tag).join('\n').toStdString();
  EXPECT_TRUE(readFile(folder() + "/" + kLlmName) == llm);
  EXPECT_TRUE(readFile(folder() + "/" + kEmbedderName) == embedder);
  // The settings the next start of the program reads name the kit's files.
  auto reread = test::awaitTask(PreferencesStore::open());
  EXPECT_EQ(reread->getString("modelPath"), folder() + "/" + kLlmName);
  EXPECT_EQ(reread->getBool(OnboardingNotifier::kKey), false) << "the first-run setup is done";
}

// A kit that names a file the mirror lacks fails with the reason and status 1.
TEST_F(KitMirrorTest, TheCommandLineDownloadFailsWithTheReason) {
  auto userPrefs = test::awaitTask(PreferencesStore::open());
  // A fixed tag will do here, as this test does not look at the request log.
  userPrefs->setString(SetupDownloadNotifier::kHubKey, mirrorBase() + "/_/missing,t=cli-missing");
  userPrefs->flush();
  QProcess cli;
  cli.start(VANTRELL_CLI, {"models", "download", "speed"});
  ASSERT_TRUE(test::waitUntil([&] { return cli.state() == QProcess::NotRunning; }));
  EXPECT_EQ(cli.exitCode(), 1);
  const QString err = QString::fromUtf8(cli.readAllStandardError());
  EXPECT_TRUE(err.startsWith("vantrell-cli: Error during Download: Exception: " + kLlmName + " is not at the server"))
      << err.toStdString();

  QProcess list;
  list.start(VANTRELL_CLI, {"models", "list"});
  ASSERT_TRUE(test::waitUntil([&] { return list.state() == QProcess::NotRunning; }));
  EXPECT_EQ(list.exitCode(), 0);
  const QString kits = QString::fromUtf8(list.readAllStandardOutput());
  // The contents lines of a kit are joined with a comma in the list. The addresses are those of
  // the public hub although the preference still points at the mirror.
  for (const char* expected : {"speed\t🚀 Speed Kit", "  Nemotron-Mini (4B Instruct), BGE-Small Embedder",
                               "  qwen2.5-32b-instruct.gguf\t20 GB\thttps://huggingface.co/bartowski/", "  dimension 768"})
    EXPECT_TRUE(kits.contains(QString::fromUtf8(expected))) << expected << "\n" << kits.toStdString();
}

}  // namespace
