#include "text_extraction.h"

#include "core/app_error.h"
#include "core/off_thread.h"

#include <QFile>
#include <QStringDecoder>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>

namespace vantrell {
namespace {

const QString kProtected = QStringLiteral("Unable to read PDF. Is the document protected?");

void ignorePopplerMessage(const std::string&, void*) {}

QString readPdf(const QString& path) {
  // poppler reports damaged files on the console; we report them as errors.
  static std::once_flag quiet;
  std::call_once(quiet, [] { poppler::set_debug_error_function(ignorePopplerMessage, nullptr); });

  // Released on every path by the smart pointers.
  const std::unique_ptr<poppler::document> document(
      poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
  if (!document) {
    if (!QFile::exists(path)) throw AppError(QStringLiteral("The file does not exist: ") + path);
    throw AppError(QStringLiteral("The file could not be opened as a PDF document."));
  }
  if (document->is_locked()) throw AppError(kProtected);
  QString text;
  const int pages = document->pages();
  for (int i = 0; i < pages; ++i) {
    const std::unique_ptr<poppler::page> page(document->create_page(i));
    if (!page) throw AppError(kProtected);
    const poppler::ustring pageText = page->text();
    QString t = QString::fromUtf16(reinterpret_cast<const char16_t*>(pageText.data()), qsizetype(pageText.size()));
    // poppler ends a page's text with a line feed and a form feed (its page
    // break); the four line feeds below take their place.
    if (t.endsWith(u'\f')) t.chop(1);
    if (t.endsWith(u'\n')) t.chop(1);
    if (!t.isEmpty()) text += t + QStringLiteral("\n\n\n\n");
  }
  return text;
}

QString readText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw AppError(QStringLiteral("Cannot open file '%1': %2").arg(path, file.errorString()));
  const auto tooLarge = [] {
    return AppError(QStringLiteral("The file is too large to import (the limit is %1 MiB).")
                        .arg(kMaxImportTextBytes / (1024 * 1024)));
  };
  if (file.size() > kMaxImportTextBytes) throw tooLarge();
  const QByteArray bytes = file.read(kMaxImportTextBytes + 1);
  if (file.error() != QFileDevice::NoError)
    throw AppError(QStringLiteral("Cannot read file '%1': %2").arg(path, file.errorString()));
  if (bytes.size() > kMaxImportTextBytes) throw tooLarge();
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw AppError(QStringLiteral("The file is not valid UTF-8 text: ") + path);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return text;
}

}  // namespace

QString extractTextFromFileNow(const QString& path) {
  if (path.toLower().endsWith(QLatin1String(".pdf"))) return readPdf(path);
  return readText(path);
}

QCoro::Task<QString> extractTextFromFile(QString path) {
  auto extracting = offThread([path] { return extractTextFromFileNow(path); });
  co_return co_await std::move(extracting);
}

}  // namespace vantrell
