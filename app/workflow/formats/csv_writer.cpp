/*
 * Joins cells and rows into one CSV string, quoting a cell only where csvCell finds it necessary.
 */
#include "csv_writer.h"

namespace vantrell {

QString csvCell(const QString& cell) {
  const bool quote = cell.contains(u',') || cell.contains(u'\n') || cell.contains(u'\r') || cell.contains(u'"') ||
                     cell.startsWith(u' ') || cell.endsWith(u' ');
  if (!quote) return cell;
  QString doubled = cell;
  // The cell a"b comes out as "a""b".
  doubled.replace(QStringLiteral("\""), QStringLiteral("\"\""));
  return u'"' + doubled + u'"';
}

QString writeCsv(const QList<QStringList>& rows) {
  QString out;
  for (qsizetype r = 0; r < rows.size(); ++r) {
    // Written before each row but the first, so no rows give an empty string.
    if (r > 0) out += QStringLiteral("\r\n");
    const QStringList& row = rows.at(r);
    for (qsizetype c = 0; c < row.size(); ++c) {
      if (c > 0) out += u',';
      out += csvCell(row.at(c));
    }
  }
  return out;
}

}  // namespace vantrell
