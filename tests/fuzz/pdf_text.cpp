// PDF text extraction through poppler: any file named .pdf is read or refused,
// never a crash. poppler wants a path, so each input goes to one temporary file.
#include "fuzz_support.h"

#include "knowledge/pdf_text_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

using namespace vantrell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vantrell-fuzz-pdf-XXXXXX"));
  const QString path = dir.filePath(QStringLiteral("input.pdf"));
  {
    QFile file(path);
    fuzz::check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the temporary file opens");
    fuzz::check(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size),
                "the temporary file takes the input");
  }
  const PdfTextReader pdf(path);
  if (!pdf.opened() || pdf.locked()) return 0;
  // A damaged file may claim any number of pages; a few show the reading.
  const int pages = std::min(pdf.pageCount(), 16);
  for (int i = 0; i < pages; ++i) (void)pdf.pageText(i);
  return 0;
}
