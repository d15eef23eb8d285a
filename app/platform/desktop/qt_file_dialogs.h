#pragma once

#include "platform/file_dialogs.h"

#include <QPointer>
#include <QWidget>

namespace vantrell {

// The desktop's file dialogs, modal to one window. The dialog runs without a
// nested event loop: the caller's task resumes when the user closes it.
class QtFileDialogs : public FileDialogs {
 public:
  explicit QtFileDialogs(QWidget* window) : m_window(window) {}

  QCoro::Task<QString> saveFile(QString title, QString suggestedName, QString filter) override;
  QCoro::Task<QString> openFile(QString title, QString filter) override;
  QCoro::Task<QStringList> openFiles(QString title, QString filter) override;

 private:
  QPointer<QWidget> m_window;
};

}  // namespace vantrell
