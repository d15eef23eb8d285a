#include "pdf_text_reader.h"

#include "core/app_error.h"
#include "platform/process_file_locks.h"

#include <QFile>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <mutex>

namespace vantrell {
namespace {

void ignorePopplerMessage(const std::string&, void*) {}

}  // namespace

PdfTextReader::PdfTextReader(const QString& path) {
  if (ProcessFileLocks::heldOn(path)) throw AppError(ProcessFileLocks::refusalText(path));
  // poppler reports damaged files on the console; callers report them as errors.
  static std::once_flag quiet;
  std::call_once(quiet, [] { poppler::set_debug_error_function(ignorePopplerMessage, nullptr); });
  m_document.reset(poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
}

PdfTextReader::~PdfTextReader() = default;

bool PdfTextReader::locked() const { return m_document && m_document->is_locked(); }

int PdfTextReader::pageCount() const { return m_document ? m_document->pages() : 0; }

std::optional<QString> PdfTextReader::pageText(int index) const {
  const std::unique_ptr<poppler::page> page(m_document->create_page(index));
  if (!page) return std::nullopt;
  const poppler::ustring utf16 = page->text();
  QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.data()), qsizetype(utf16.size()));
  // poppler ends a page's text with a line feed and a form feed (its page break).
  if (text.endsWith(u'\f')) text.chop(1);
  if (text.endsWith(u'\n')) text.chop(1);
  return text;
}

}  // namespace vantrell
