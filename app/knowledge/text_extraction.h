#pragma once

#include "page_citation.h"

#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vantrell {

// Text files larger than this are refused: their text and chunks would
// not fit in memory comfortably, and embedding them would take hours.
constexpr qint64 kMaxImportTextBytes = 64LL * 1024 * 1024;

// Someone following a long extraction. Both are called on the worker thread:
// `pageStarts(i, n)` before page i (from 0) of an n-page PDF is read, and
// `cancelled()` between pages; when it answers true the extraction ends with
// ImportCancelled.
struct ExtractionWatch {
  std::function<void(int page, int pages)> pageStarts;
  std::function<bool()> cancelled;
};

// The kinds of file the import reads, by the file name's suffix (any case):
// "txt", "md", "csv", "pdf". Everything that offers or accepts files for an
// import asks here, next to the reader that is picked for each kind.
const QStringList& importableSuffixes();
bool isImportableFile(const QString& path);
// The file dialogs' filter for them: "Documents (*.txt *.md *.csv *.pdf)".
QString importFileFilter();
// The kinds in words, for a refusal: "txt, md, csv and pdf".
QString importableKindsText();

// The text of a file for import, read off the UI thread. A path ending in
// ".pdf" (any case) is read with poppler: each page's text followed by four
// line feeds, pages without text left out; a locked or unreadable document
// fails with "Unable to read PDF. Is the document protected?". Any other
// file is read whole as UTF-8.
QCoro::Task<QString> extractTextFromFile(QString path, ExtractionWatch watch = {});

// The same, on the calling thread (for the benchmark and the worker).
QString extractTextFromFileNow(const QString& path, const ExtractionWatch& watch = {});

// The same text with, for a PDF, where each page with text begins in it.
QCoro::Task<ExtractedText> extractPagedText(QString path, ExtractionWatch watch = {});
ExtractedText extractPagedTextNow(const QString& path, const ExtractionWatch& watch = {});

}  // namespace vantrell
