// Which command opens a source's document at its page: the viewers known to
// take a page on their command line, by the desktop entry xdg-mime names, and
// the documents that cannot be opened; and that the default viewer is asked
// of xdg-mime once, off the asking thread. Nothing is launched.

#include "platform/document_opener.h"

#include "wait_until.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace vantrell;
using document_opener::ViewerLaunch;

namespace {

TEST(DocumentOpener, KnownViewersStartAtThePageOthersGetTheDesktopHandler) {
  const QString pdf = QStringLiteral("/home/u/My Files/report.pdf");
  const struct {
    const char* entry;
    int page;
    std::optional<ViewerLaunch> launch;
  } cases[] = {
      {"org.gnome.Evince.desktop", 12, ViewerLaunch{"evince", {"--page-index=12", pdf}}},
      {"evince.desktop\n", 3, ViewerLaunch{"evince", {"--page-index=3", pdf}}},
      {"okularApplication_pdf.desktop", 7, ViewerLaunch{"okular", {"-p", "7", pdf}}},
      {"org.kde.okular.desktop", 1, ViewerLaunch{"okular", {"-p", "1", pdf}}},
      {"org.pwmt.zathura-pdf-mupdf.desktop", 5, ViewerLaunch{"zathura", {"-P", "5", pdf}}},
      {"qpdfview.desktop", 9, ViewerLaunch{"qpdfview", {pdf + "#9"}}},
      {"firefox.desktop", 4, std::nullopt},
      {"", 4, std::nullopt},
      {"org.gnome.Evince.desktop", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(document_opener::pageLaunch(QString::fromUtf8(c.entry), pdf, c.page), c.launch);
  }
}

TEST(DocumentOpener, PlansThePageOnlyForAPdfThatIsThereAndSaysWhyOthersCannotOpen) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pdf = dir.filePath("a.PDF");
  const QString text = dir.filePath("a.txt");
  for (const QString& path : {pdf, text}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  int asked = 0;
  const auto evince = [&asked] {
    ++asked;
    return QStringLiteral("org.gnome.Evince.desktop");
  };

  auto plan = document_opener::plan(pdf, 2, evince);
  EXPECT_EQ(plan.problem, QString());
  EXPECT_EQ(plan.launch, (ViewerLaunch{"evince", {"--page-index=2", pdf}}));
  EXPECT_EQ(asked, 1);

  // No page, or no PDF: the desktop's handler, and no viewer is asked for.
  plan = document_opener::plan(pdf, std::nullopt, evince);
  EXPECT_EQ(plan.launch, std::nullopt);
  plan = document_opener::plan(text, 2, evince);
  EXPECT_EQ(plan.launch, std::nullopt);
  EXPECT_EQ(asked, 1);

  plan = document_opener::plan(QString(), 2, evince);
  EXPECT_EQ(plan.problem, document_opener::kPathNotKept);
  EXPECT_EQ(plan.problem,
            "This document was imported before its location was kept; import it again to open it.");
  plan = document_opener::plan(dir.filePath("gone.pdf"), 2, evince);
  EXPECT_EQ(plan.problem, "The document is no longer at " + dir.filePath("gone.pdf") + ".");
  EXPECT_EQ(plan.launch, std::nullopt);
  EXPECT_EQ(asked, 1);
}

// A stand-in xdg-mime first on the PATH: a real child process that counts
// its runs in a file next to it and answers like the real one.
struct FakeXdgMime {
  QTemporaryDir dir;
  QByteArray oldPath = qgetenv("PATH");

  explicit FakeXdgMime(const QByteArray& answer) {
    QFile script(dir.filePath("xdg-mime"));
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho run >> \"$(dirname \"$0\")/runs\"\n"
                 "[ \"$*\" = \"query default application/pdf\" ] || exit 2\n" + answer + "\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    qputenv("PATH", QFile::encodeName(dir.path()) + ":" + oldPath);
  }
  ~FakeXdgMime() { qputenv("PATH", oldPath); }
  int runs() const {
    QFile f(dir.filePath("runs"));
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
  }
};

TEST(DocumentOpener, AsksXdgMimeForTheViewerOnceAndOffTheAskingThread) {
  const struct {
    const char* script;
    const char* entry;
  } cases[] = {
      {"echo org.gnome.Evince.desktop", "org.gnome.Evince.desktop"},
      // no default viewer: xdg-mime fails, the page is lost, not the opening
      {"exit 1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    FakeXdgMime xdgMime(c.script);
    std::atomic<QThread*> askedOn = nullptr;
    document_opener::ViewerEntryOnce viewer([&askedOn] {
      askedOn = QThread::currentThread();
      return document_opener::defaultPdfViewer();
    });
    const QFuture<QString> first = viewer.entry();
    // Asked again before the answer is in, from this thread and another.
    // (Only finished futures are read here: waiting on one that has not
    // started would run its work on the waiting thread.)
    const QFuture<QString> again = viewer.entry();
    QFuture<QString> fromElsewhere;
    std::thread elsewhere([&] { fromElsewhere = viewer.entry(); });
    elsewhere.join();
    ASSERT_TRUE(test::waitUntil([&] { return first.isFinished() && fromElsewhere.isFinished(); }));
    EXPECT_EQ(first.result(), QString::fromUtf8(c.entry));
    EXPECT_EQ(again.result(), first.result());
    EXPECT_EQ(fromElsewhere.result(), first.result());
    EXPECT_EQ(viewer.entry().result(), first.result());
    EXPECT_NE(askedOn.load(), nullptr);
    EXPECT_NE(askedOn.load(), QThread::currentThread());
    EXPECT_EQ(xdgMime.runs(), 1);
  }
}

}  // namespace
