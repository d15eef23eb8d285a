#pragma once

#include <QFileIconProvider>

namespace vantrell {

// Icons and type names for a file dialog's listing, decided from the name
// (and whether it is a folder) alone, never from the file's content.
//
// Qt's own provider asks the MIME database, which opens every listed file
// whose name does not settle its type and reads its first bytes. Our stores
// live in the documents folder the dialogs open on; opening and closing
// vantrell_studio.sqlite or its -shm drops the kernel locks SQLite holds on
// them for the whole process (see ProcessFileLocks). Called on the file
// system model's worker thread: keeps no state of its own.
class NameOnlyIconProvider : public QFileIconProvider {
 public:
  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override;
  QString type(const QFileInfo& info) const override;
};

}  // namespace vantrell
