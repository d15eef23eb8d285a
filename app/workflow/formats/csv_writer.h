#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vantrell {

// CSV as Vantrell writes it (format converter, run-log export): cells
// separated by ",", rows by CR LF, no line end after the last row. A cell is
// quoted, inner quotes doubled, only when it holds a comma, a line feed, a
// carriage return or a double quote, or begins or ends with a space.
QString csvCell(const QString& cell);
QString writeCsv(const QList<QStringList>& rows);

}  // namespace vantrell
