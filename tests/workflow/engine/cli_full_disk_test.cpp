// A "Raw Text Input" -> "Save to File" workflow run by vantrell-cli onto a
// really full disk (a tmpfs filled to its last byte): the run fails with the
// file system's reason instead of reporting the file saved, and the target
// is left as it was.

#include "workflow/graph/node_types.h"
#include "workflow/graph/uuid.h"
#include "workflow/graph/workflow_json.h"

#include "engine_test_support.h"
#include "full_disk.h"
#include "qstring_print.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace vantrell;
using namespace vantrell::test;

namespace {

// Gives empty bytes when the file cannot be opened, so it cannot tell a missing file from an empty
// one; the new-file case checks existence instead.
QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(CliFullDiskTest, ASaveThatFindsNoRoomFailsTheRunAndLeavesTheFileAsItWas) {
  const struct {
    const char* what;
    bool fileExists;
  } cases[] = {{"new file", false}, {"over an existing file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FullDisk disk;
    // Mounting may be refused on the machine running the tests. The test is then skipped with the
    // reason, not failed.
    if (!disk.mounted()) GTEST_SKIP() << disk.refusal().toStdString();
    const QString dir = disk.folder(QStringLiteral("out"));
    const QString target = dir + QStringLiteral("/greeting.txt");
    // Must happen before the disk is filled. The inner scope destroys the QFile, which closes it,
    // so the old content is written out by then.
    if (c.fileExists) {
      QFile old(target);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.write("the user's old content");
    }

    GraphBuilder b(QStringLiteral("Save hello"));
    const QString text = b.add(node_types::textInput, {{"text", "hello"}});
    const QString save = b.add(node_types::saveFile, {{"path", target.toStdString()}});
    b.connect(text, QStringLiteral("_out_text"), save, QStringLiteral("_in_txt"));
    WorkflowGraph graph = b.graph();
    graph.id = newUuid();
    // The workflow file lies outside the small disk, so the command line tool can still read it
    // and only the save meets the lack of room.
    const QString workflow = freshDir(QStringLiteral("workflow")) + QStringLiteral("/save.json");
    QFile file(workflow);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(toJsonText(graph, kExportJsonIndent).toUtf8());
    // The QFile stays in scope while the tool runs, so closing it here is what gets the buffered
    // text into the file in time.
    file.close();
    ASSERT_TRUE(disk.fill());

    QProcess cli;
    cli.start(QStringLiteral(VANTRELL_CLI), {QStringLiteral("run"), workflow});
    ASSERT_TRUE(cli.waitForFinished(60000)) << "vantrell-cli did not finish";
    // Dropping empty parts removes the one behind the final line break, so last() is the last
    // printed line.
    const QStringList out = QString::fromUtf8(cli.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString err = QString::fromUtf8(cli.readAllStandardError());

    EXPECT_EQ(cli.exitCode(), 1) << err.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("   -> 💾 File saved successfully!")));
    EXPECT_FALSE(out.contains(ExecutionEngine::kSuccessLine));
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.last(), QStringLiteral("ERROR ") + ExecutionEngine::kFatalPrefix + QStringLiteral("Cannot write file '") +
                              target + QStringLiteral("': No space left on device"));
    // Standard error names the failing node by its id, while standard output carries the reason.
    EXPECT_TRUE(err.contains(QStringLiteral("node ") + save + QStringLiteral(" failed"))) << err.toStdString();
    if (c.fileExists) {
      EXPECT_EQ(contentOf(target), QByteArray("the user's old content"));
    } else {
      EXPECT_FALSE(QFile::exists(target));
    }
    // No temporary file stays behind either.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden),
              c.fileExists ? QStringList{QStringLiteral("greeting.txt")} : QStringList{});
  }
}

}  // namespace
