#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vantrell {

// CSV as the format converter reads it. A leading byte-order mark is skipped;
// a first line "sep=X" names the separator; otherwise the separator is
// detected (see detectCsvSeparator). Double quotes enclose cells that hold
// separators or line ends, a doubled quote inside standing for one. Lines end
// with CR LF, CR or LF. Cells stay texts. Rows whose cells are all empty are
// dropped. Malformed quoting is read leniently, never refused.
QList<QStringList> readCsv(const QString& text);

// The separator among ",", ";", tab and "|" (earlier wins ties; "," when none
// occurs). Each candidate that occurs in the text scores over the first ten
// lines, empty ones skipped: k for a line holding it k > 0 times, plus 2 when
// k equals its count on the previous line that held it.
QString detectCsvSeparator(QStringView text);

}  // namespace vantrell
