#pragma once

#include <QByteArray>
#include <QList>

namespace vantrell::test {

// A minimal valid PDF with one US Letter page per content stream, the font
// /F1 (Helvetica) available to every page. Written by hand so tests and
// benchmarks need no PDF tool; the cross-reference offsets are computed.
inline QByteArray writePdf(const QList<QByteArray>& pageContents) {
  QList<QByteArray> objects;
  const int n = int(pageContents.size());
  // 1: catalog, 2: pages, 3: font, then per page: page object, content stream.
  QByteArray kids;
  for (int i = 0; i < n; ++i) kids += QByteArray::number(4 + 2 * i) + " 0 R ";
  objects << "<< /Type /Catalog /Pages 2 0 R >>";
  objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(n) + " >>";
  objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  for (int i = 0; i < n; ++i) {
    objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                   QByteArray::number(5 + 2 * i) + " 0 R >>";
    const QByteArray& stream = pageContents[i];
    objects << "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
  }
  QByteArray pdf = "%PDF-1.4\n";
  QList<qsizetype> offsets;
  for (int i = 0; i < objects.size(); ++i) {
    offsets << pdf.size();
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (qsizetype o : offsets) pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

// A PDF string literal for a content stream: Latin-1 with \, ( and ) escaped.
inline QByteArray pdfString(const QByteArray& latin1) {
  QByteArray text = latin1;
  text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)");
  return "(" + text + ")";
}

}  // namespace vantrell::test
