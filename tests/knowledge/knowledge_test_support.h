#pragma once

#include "await_task.h"

#include "knowledge/vector_store.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace vantrell::test {

// A random unit vector of the store's dimension, the same for the same seed.
inline QList<float> unitVector(quint32 seed) {
  QRandomGenerator rng(seed);
  QList<float> v(VectorStore::kDimension);
  double sum = 0;
  for (float& x : v) {
    x = float(rng.generateDouble() * 2 - 1);
    sum += double(x) * x;
  }
  for (float& x : v) x = float(x / std::sqrt(sum));
  return v;
}

// `base` moved a little towards another random direction, normalised: close to base.
inline QList<float> near(const QList<float>& base, quint32 seed, float amount = 0.1f) {
  const QList<float> noise = unitVector(seed);
  QList<float> v(base.size());
  double sum = 0;
  for (qsizetype i = 0; i < v.size(); ++i) {
    v[i] = base[i] + amount * noise[i];
    sum += double(v[i]) * v[i];
  }
  for (float& x : v) x = float(x / std::sqrt(sum));
  return v;
}

inline double dot(const QList<float>& a, const QList<float>& b) {
  double s = 0;
  for (qsizetype i = 0; i < a.size(); ++i) s += double(a[i]) * b[i];
  return s;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) throw std::runtime_error("cannot write fixture");
}

// A minimal valid PDF, one page per entry, each page showing its text in
// Helvetica (an empty entry gives a page without text). Written by hand so the
// tests need no PDF tool; the cross-reference offsets are computed.
inline QByteArray makePdf(const QStringList& pages) {
  QList<QByteArray> objects;
  const int n = int(pages.size());
  // 1: catalog, 2: pages, 3: font, then per page: page object, content stream.
  QByteArray kids;
  for (int i = 0; i < n; ++i) kids += QByteArray::number(4 + 2 * i) + " 0 R ";
  objects << "<< /Type /Catalog /Pages 2 0 R >>";
  objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(n) + " >>";
  objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  for (int i = 0; i < n; ++i) {
    objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                   QByteArray::number(5 + 2 * i) + " 0 R >>";
    QByteArray stream;
    if (!pages[i].isEmpty()) {
      QByteArray text = pages[i].toLatin1();
      text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)");
      stream = "BT /F1 12 Tf 72 720 Td (" + text + ") Tj ET";
    }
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

}  // namespace vantrell::test
