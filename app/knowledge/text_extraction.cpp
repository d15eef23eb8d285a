/*
 * Turns a file on disk into the text an import works with, choosing the PDF or the plain text
 * reader by the path's ending. The four reading functions all end in extractPagedTextNow: the
 * coroutines reach it through offThread, the others on the caller's thread. Read failures leave as
 * AppError with a message, and a cancelled PDF read leaves as ImportCancelled, so no partial text
 * is returned.
 */
#include "text_extraction.h"

#include "import_job.h"
#include "pdf_text_reader.h"

#include "core/app_error.h"
#include "core/off_thread.h"
#include "platform/whole_file.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace vantrell {
namespace {

const QString kProtected = QStringLiteral("Unable to read PDF. Is the document protected?");

ExtractedText readPdf(const QString& path, const ExtractionWatch& watch) {
  const PdfTextReader pdf(path);
  if (!pdf.opened()) {
    // Checked only after opening failed, to tell a missing file from one that is no readable PDF.
    if (!QFile::exists(path)) throw AppError(QStringLiteral("The file does not exist: ") + path);
    throw AppError(QStringLiteral("The file could not be opened as a PDF document."));
  }
  if (pdf.locked()) throw AppError(kProtected);
  ExtractedText out;
  QString& text = out.text;
  const int pages = pdf.pageCount();
  for (int i = 0; i < pages; ++i) {
    // Asked before the page is announced, so a cancelled read reports no further page.
    if (watch.cancelled && watch.cancelled()) throw ImportCancelled();
    if (watch.pageStarts) watch.pageStarts(i, pages);
    const std::optional<QString> page = pdf.pageText(i);
    if (!page) throw AppError(kProtected);
    // Four line feeds take the place of each page break.
    if (page->isEmpty()) continue;
    // The offset must be taken before the append. With 10 characters on page 1, a blank page 2 and
    // text on page 3, the entries are {1, 0} and {3, 14}: numbers count from 1 and still match the
    // PDF.
    out.pages.append({i + 1, text.size()});
    text += *page + QStringLiteral("\n\n\n\n");
  }
  return out;
}

QString readText(const QString& path) {
  Utf8FileRead read = readUtf8File(path, kMaxImportTextBytes);
  switch (read.problem) {
    case Utf8FileRead::Problem::none:
      break;
    case Utf8FileRead::Problem::cannotOpen:
      throw AppError(QStringLiteral("Cannot open file '%1': %2").arg(path, read.errorString));
    case Utf8FileRead::Problem::cannotRead:
      throw AppError(QStringLiteral("Cannot read file '%1': %2").arg(path, read.errorString));
    case Utf8FileRead::Problem::tooLarge:
      throw AppError(QStringLiteral("The file is too large to import (the limit is %1 MiB).")
                         .arg(kMaxImportTextBytes / (1024 * 1024)));
    case Utf8FileRead::Problem::malformed:
      throw AppError(QStringLiteral("The file is not valid UTF-8 text: ") + path);
  }
  // A leading byte order mark would otherwise become part of the text.
  if (read.text.startsWith(QChar(0xFEFF))) read.text.remove(0, 1);
  return read.text;
}

}  // namespace

const QStringList& importableSuffixes() {
  static const QStringList kinds = {QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("csv"),
                                    QStringLiteral("pdf")};
  return kinds;
}

bool isImportableFile(const QString& path) { return importableSuffixes().contains(QFileInfo(path).suffix().toLower()); }

QString importFileFilter() {
  QStringList patterns;
  for (const QString& kind : importableSuffixes()) patterns.append(QStringLiteral("*.") + kind);
  return QStringLiteral("Documents (%1)").arg(patterns.join(QLatin1Char(' ')));
}

QString importableKindsText() {
  const QStringList& kinds = importableSuffixes();
  // The last kind follows "and", so the list needs at least two entries to read properly.
  return kinds.mid(0, kinds.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + kinds.last();
}

ExtractedText extractPagedTextNow(const QString& path, const ExtractionWatch& watch) {
  // The suffix list is not consulted here: any path without this ending is tried as text.
  if (path.toLower().endsWith(QLatin1String(".pdf"))) return readPdf(path, watch);
  return {readText(path), {}};
}

QString extractTextFromFileNow(const QString& path, const ExtractionWatch& watch) {
  return extractPagedTextNow(path, watch).text;
}

QCoro::Task<ExtractedText> extractPagedText(QString path, ExtractionWatch watch) {
  // The closure holds its own path and watch, so the worker does not depend on the coroutine's
  // parameters.
  auto extracting = offThread([path, watch = std::move(watch)] { return extractPagedTextNow(path, watch); });
  co_return co_await std::move(extracting);
}

QCoro::Task<QString> extractTextFromFile(QString path, ExtractionWatch watch) {
  auto extracting = extractPagedText(std::move(path), std::move(watch));
  co_return (co_await std::move(extracting)).text;
}

}  // namespace vantrell
