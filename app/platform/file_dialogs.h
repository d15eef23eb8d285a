#pragma once

#include "core/provider.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace vantrell {

// Asks the user to choose files. A seam: a window shows the desktop's
// dialogs, tests answer directly. Every answer is empty when the user
// cancels. filter: Qt's form, e.g. "JSON files (*.json)"; empty for any file.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;

  // A path to write; suggestedName is offered in the documents folder.
  virtual QCoro::Task<QString> saveFile(QString title, QString suggestedName, QString filter) = 0;
  // One existing file to read.
  virtual QCoro::Task<QString> openFile(QString title, QString filter) = 0;
  // Existing files to read, in the order the user chose them.
  virtual QCoro::Task<QStringList> openFiles(QString title, QString filter) = 0;
};

// The window's dialogs; preset by start-up (tests preset their own).
extern const Provider<FileDialogs> fileDialogsProvider;

}  // namespace vantrell
