#include "name_only_icon_provider.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QMimeType>

namespace vantrell {
namespace {

// The type the name tells, if any. mimeTypesForFileName looks at the name
// only, unlike mimeTypeForFile, which reads the content when the name is
// ambiguous or unknown.
QMimeType typeByName(const QFileInfo& info) {
  const QList<QMimeType> byName = QMimeDatabase().mimeTypesForFileName(info.fileName());
  return byName.isEmpty() ? QMimeType() : byName.first();
}

}  // namespace

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
  if (info.isRoot()) return icon(Drive);
  if (info.isDir()) return icon(Folder);
  const QMimeType type = typeByName(info);
  if (type.isValid()) {
    QIcon themed = QIcon::fromTheme(type.iconName());
    if (themed.isNull()) themed = QIcon::fromTheme(type.genericIconName());
    if (!themed.isNull()) return themed;
  }
  return icon(File);
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
  if (info.isRoot()) return QCoreApplication::translate("QAbstractFileIconProvider", "Drive");
  if (info.isDir()) return QCoreApplication::translate("QAbstractFileIconProvider", "Folder");
  const QMimeType type = typeByName(info);
  if (type.isValid()) return type.comment().isEmpty() ? type.name() : type.comment();
  // Qt's own words for a file whose type is unknown.
  const QString suffix = info.suffix();
  return suffix.isEmpty() ? QCoreApplication::translate("QAbstractFileIconProvider", "File")
                          : QCoreApplication::translate("QAbstractFileIconProvider", "%1 File").arg(suffix);
}

}  // namespace vantrell
