// Which command opens a source's document at its page: the viewers known to
// take a page on their command line, by the desktop entry xdg-mime names, and
// the documents that cannot be opened. Nothing is launched.

#include "platform/document_opener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

}  // namespace
