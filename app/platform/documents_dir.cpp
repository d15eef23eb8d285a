/*
 * Resolves the documents folder, falling back to one under the home directory, and creates missing
 * parents too.
 */
#include "documents_dir.h"

#include <QDir>
#include <QStandardPaths>

namespace vantrell {

QString documentsDir() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/Documents");
  QDir().mkpath(dir);
  return dir;
}

}  // namespace vantrell
