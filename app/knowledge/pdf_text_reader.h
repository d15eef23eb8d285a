#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace poppler {
class document;
}

namespace vantrell {

// The text of a PDF file, page by page, through poppler. Callers decide how
// pages join and what a failure is called; this only tells what happened.
// Blocking: use it off the UI thread.
class PdfTextReader {
 public:
  // Throws AppError for a file of one of the process's open stores, which is
  // never opened beside its connection (see ProcessFileLocks).
  explicit PdfTextReader(const QString& path);
  ~PdfTextReader();

  // False when the file is missing or is not a PDF document.
  bool opened() const { return m_document != nullptr; }
  // The document needs a password (its text is not readable).
  bool locked() const;
  int pageCount() const;
  // One page's text without poppler's closing line feed and page break;
  // nothing when the page cannot be loaded.
  std::optional<QString> pageText(int index) const;

 private:
  std::unique_ptr<poppler::document> m_document;
};

}  // namespace vantrell
